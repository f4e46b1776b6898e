/*
 * Prepares the context a subcommand runs in and connects it to the analyzer. MakeContext lays an
 * in-memory profile over the saved one, and OverrideSetting writes into that layer.
 * ConnectAnalyzer builds either a serial link or a driver link, hands it to the context and then
 * runs the connection sequence. The pointer it returns is not owning: it is good for as long as
 * the context keeps the link. A failure gives a null pointer and a reason in error.
 */
#include "cli/cli_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "cli/cli_profile.h"
#include "core/device/analyzer_node.h"
#include "core/device/device_link.h"
#include "core/device/device_list.h"
#include "core/link/driver_link.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/base/text_util.h"

#include <cstdio>
#include <map>

namespace {

// Settings of this run over the saved profile; writes stay in memory.
class COverlayProfile : public CProfile {
public:
    explicit COverlayProfile(std::shared_ptr<CProfile> base) : m_base(std::move(base)) {}

    // Asks whether the layer has the key instead of comparing values, so an override equal to the
    // default still wins: 0 set in the layer hides a saved 5.
    int GetInt(const std::string& key, int defaultValue) const override
    {
        return m_layer.Contains(key) ? m_layer.GetInt(key, defaultValue) : m_base->GetInt(key, defaultValue);
    }
    std::string GetString(const std::string& key, const std::string& defaultValue) const override
    {
        return m_layer.Contains(key) ? m_layer.GetString(key, defaultValue) : m_base->GetString(key, defaultValue);
    }
    void SetInt(const std::string& key, int value) override { m_layer.SetInt(key, value); }
    void SetString(const std::string& key, const std::string& value) override { m_layer.SetString(key, value); }

private:
    std::shared_ptr<CProfile> m_base;
    // Starts empty, so reads fall through to m_base until a key is set.
    CMemoryProfile m_layer;
};

}  // namespace

namespace cli {

// CLI11 keeps references to the fields of options, which therefore has to outlive the parsing.
// --port is added before --device because excludes("--port") looks the name up at once and throws
// when it is not there.
void AddLinkOptions(CLI::App& sub, CLinkOptions& options)
{
    sub.add_option("--port", options.port, "serial device of the analyzer (default: the profile's COM port)");
    auto* baud = sub.add_option("--baud", options.baud, "line speed after the connection is made (overrides BAUDRATE)")
                     ->check(CLI::IsMember({19200, 38400, 57600, 115200}));
    sub.add_option("--device", options.device,
                   "driver interface of devices.ini (its section name) instead of the serial analyzer")
        ->excludes(baud)
        ->excludes("--port");
    sub.add_flag("--trace", options.trace,
                 "trace the analyzer link on stderr: unasked input thrown away, late answers, failed exchanges");
}

std::unique_ptr<CAppContext> MakeContext()
{
    return std::make_unique<CAppContext>(std::make_shared<COverlayProfile>(OpenCliProfile()),
                                         std::make_shared<CSystemClock>());
}

// The value stays in memory because MakeContext supplies the overlay; a context built on another
// profile would pass it to that one.
void OverrideSetting(CAppContext& context, const std::string& key, const std::string& value)
{
    context.GetProfile().SetString(key, value);
}

namespace {

void TraceToStderr(const std::string& line)
{
    std::fprintf(stderr, "quintar: link: %s\n", line.c_str());
}

CAnalyzerLink* ConnectDriver(CAppContext& context, const std::string& name, bool trace, std::string& identification,
                             std::string& error)
{
    CDeviceList devices;
    devices.LoadDefault();
    // Points into devices, which has to stay alive until the link is created. The user's name is
    // matched against the label, while the link is created from the entry's name. The loop runs on
    // after a match, so of two equal labels the later one counts.
    const CDeviceEntry* chosen = nullptr;
    for (const auto& entry : devices.Entries()) {
        if (entry.type == "VNI" && entry.label == name)
            chosen = &entry;
    }
    if (!chosen) {
        error = "no driver device \"" + name + "\" in devices.ini";
        return nullptr;
    }
    auto owned = CreateLinkForDevice(context, chosen->type, chosen->name, error);
    if (!owned)
        return nullptr;
    // Taken before the move below, which leaves owned empty.
    CAnalyzerLink* link = owned.get();
    if (trace)
        link->SetTrace(TraceToStderr);
    context.SetLink(std::move(owned));
    link->Initialize();
    identification = link->Identify();
    // Identify() returns a text on failure too, so the connection state decides whether it is an
    // identification or an error message.
    if (!link->IsConnected()) {
        error = identification;
        // Folds the message into one line: "a\r\nb" becomes "a: b". The replacement contains no
        // line break, so the search comes to an end.
        for (size_t at; (at = error.find("\r\n")) != std::string::npos;)
            error.replace(at, 2, ": ");
        return nullptr;
    }
    return link;
}

}  // namespace

CAnalyzerLink* ConnectAnalyzer(CAppContext& context, const CLinkOptions& options, std::string& identification,
                               std::string& error)
{
    if (!options.device.empty())
        return ConnectDriver(context, options.device, options.trace, identification, error);

    auto owned = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
    CSerialLink* link = owned.get();
    if (options.trace)
        link->SetTrace(TraceToStderr);
    // Both hooks, the port and the speed are set before Initialize() and Identify(), so they are
    // in place when the connection sequence runs.
    CNetMgmt::InstallLocalRequest(*link, context.Timers());
    analyzer_node::InstallPreparation(*link, context);
    if (!options.port.empty())
        link->SetDevicePath(options.port);
    if (options.baud)
        link->SetBaudOverride(options.baud);
    context.SetLink(std::move(owned));
    if (!link->Initialize()) {
        error = "Port not free: " + link->GetOpenError();
        return nullptr;
    }
    // Up to ten bytes of the device's own choosing.
    identification = EscapeControlChars(link->Identify());
    // Two fixed texts mean that no identification came; any other text is what the device answered
    // before the connection failed. A failure "x" after the answer "ABC" reads: the analyzer
    // identified itself as "ABC", then x, followed by the port name.
    if (!link->IsConnected()) {
        const std::string& failure = link->GetFailure();
        if (identification == "Communication failed" || identification == "Port not free")
            error = identification + (failure.empty() ? "" : ": " + failure);
        else
            error = "the analyzer identified itself as \"" + identification + "\", then " +
                    (failure.empty() ? "the connection failed" : failure);
        error += " (" + link->GetPortName() + ")";
        return nullptr;
    }
    return link;
}

// Tells the links apart by their dynamic type; a link of neither class is just called "analyzer".
std::string LinkName(const CAnalyzerLink& link)
{
    if (const auto* serial = dynamic_cast<const CSerialLink*>(&link))
        return "port " + serial->GetPortName();
    if (const auto* driver = dynamic_cast<const CDriverLink*>(&link))
        return "device " + driver->GetDeviceName();
    return "analyzer";
}

}  // namespace cli
