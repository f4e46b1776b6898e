#include "cli/cli_link.h"

#include "app/app_context.h"
#include "app/clock.h"
#include "app/profile.h"
#include "cli/cli_profile.h"
#include "device/analyzer_node.h"
#include "link/serial_link.h"
#include "netmgmt/net_mgmt.h"

#include <map>

namespace {

// Settings of this run over the saved profile; writes stay in memory.
class COverlayProfile : public CProfile {
public:
    explicit COverlayProfile(std::shared_ptr<CProfile> base) : m_base(std::move(base)) {}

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
    CMemoryProfile m_layer;
};

}  // namespace

namespace cli {

void AddLinkOptions(CLI::App& sub, CLinkOptions& options)
{
    sub.add_option("--port", options.port, "serial device of the analyzer (default: the profile's COM port)");
    sub.add_option("--baud", options.baud, "line speed after the connection is made (overrides BAUDRATE)")
        ->check(CLI::IsMember({19200, 38400, 57600, 115200}));
}

std::unique_ptr<CAppContext> MakeContext()
{
    return std::make_unique<CAppContext>(std::make_shared<COverlayProfile>(OpenCliProfile()),
                                         std::make_shared<CSystemClock>());
}

void OverrideSetting(CAppContext& context, const std::string& key, const std::string& value)
{
    context.GetProfile().SetString(key, value);
}

CSerialLink* ConnectAnalyzer(CAppContext& context, const CLinkOptions& options, std::string& identification,
                             std::string& error)
{
    auto owned = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
    CSerialLink* link = owned.get();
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
    identification = link->Identify();
    if (!link->IsConnected()) {
        error = identification + " (" + link->GetPortName() + ")";
        return nullptr;
    }
    return link;
}

}  // namespace cli
