/*
 * Turns repeated readings of the link state into a single notice of loss and brings the link back
 * afterwards. Poll remembers the connected and recording flags between calls and reports only the
 * step from connected to not connected. Reconnect keeps a fixed order: BeginReconnect notes
 * whether recording should resume, ReconnectLink works on the link alone and touches no member of
 * the watch, and OnReconnected takes the result into the watch and the document.
 */
#include "core/app/link_watch.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/link/driver_link.h"
#include "core/link/serial_link.h"

std::string SLinkLoss::Message() const
{
    return "The connection to the analyzer on " + device + " was lost: " + reason + ".";
}

std::string SReconnectResult::Summary(const std::string& device) const
{
    if (!connected)
        return "Reconnect to " + device + " failed: " + identification;
    std::string text = "Connected again to " + device;
    if (recordingResumed)
        text += "; recording goes on";
    return text;
}

std::string CLinkWatch::DeviceName(const CAnalyzerLink& link) const
{
    // The label wins over the link's own names; an empty port or device name falls through to the
    // general wording.
    if (!m_deviceLabel.empty())
        return m_deviceLabel;
    if (const auto* serial = dynamic_cast<const CSerialLink*>(&link); serial && !serial->GetPortName().empty())
        return serial->GetPortName();
    if (const auto* driver = dynamic_cast<const CDriverLink*>(&link); driver && !driver->GetDeviceName().empty())
        return driver->GetDeviceName();
    return "the analyzer";
}

bool CLinkWatch::IsNotConnected(const CAppContext& context)
{
    return IsNotConnected(ReadLinkState(context.PeekLink()));
}

std::optional<SLinkLoss> CLinkWatch::Poll(const CAppContext& context)
{
    return Poll(context, ReadLinkState(context.PeekLink()));
}

std::optional<SLinkLoss> CLinkWatch::Poll(const CAppContext& context, const SLinkState& state)
{
    if (!state.present) {
        m_wasConnected = false;
        return std::nullopt;
    }
    if (state.connected) {
        m_wasConnected = true;
        m_wasRecording = state.IsRecording();
        m_loss.reset();
        return std::nullopt;
    }
    if (!m_wasConnected)
        return std::nullopt;
    // Clearing the flag makes the next Poll on a lost link return nothing, while m_loss keeps the
    // notice for GetLoss.
    m_wasConnected = false;
    SLinkLoss loss;
    const CAnalyzerLink* link = context.PeekLink();
    loss.device = link ? DeviceName(*link) : std::string("the analyzer");
    loss.reason = state.failure.empty() ? std::string("the analyzer does not answer") : state.failure;
    loss.wasRecording = m_wasRecording;
    m_loss = loss;
    return loss;
}

SReconnectResult CLinkWatch::ReconnectLink(CAnalyzerLink& link, const std::string& devicePath)
{
    SReconnectResult result;
    if (auto* serial = dynamic_cast<CSerialLink*>(&link); serial && !devicePath.empty())
        serial->SetDevicePath(devicePath);
    link.Reopen();
    result.identification = link.Identify();
    // GetStatus is asked only when the link is connected, and it has to succeed before the status
    // block is read for filtersHeld below.
    result.connected = link.IsConnected() && link.GetStatus(true);
    if (!result.connected) {
        if (!link.GetFailure().empty())
            result.identification = link.GetFailure();
        return result;
    }
    result.filtersHeld = link.GetStatusBlock().filters != 0;
    return result;
}

void CLinkWatch::OnReconnected(CAppContext& context, SReconnectResult& result)
{
    if (!result.connected)
        return;
    // Taken and cleared together, so one request to resume serves one successful reconnect; a
    // failed one has already returned above and leaves it set.
    const bool resume = m_resumePending;
    m_resumePending = false;
    m_wasConnected = true;
    m_loss.reset();
    // Another device (a new simulator) or one that was reset holds no filter table.
    if (!result.filtersHeld)
        context.ClearAnalyzerFilters();
    CAnalyzerLink* link = context.GetLink();
    // An analyzer that is already recording is left alone; recordingResumed then stays false and
    // Summary does not mention recording.
    if (resume && link && !link->IsRecording()) {
        if (CKuvDoc* doc = context.GetCurrentCaptureDoc())
            result.recordingResumed = doc->StartRecording(0);
    }
    m_wasRecording = link && link->IsRecording();
}

SReconnectResult CLinkWatch::Reconnect(CAppContext& context)
{
    CAnalyzerLink* link = context.GetLink();
    if (!link)
        return SReconnectResult{};
    BeginReconnect();
    SReconnectResult result = ReconnectLink(*link);
    OnReconnected(context, result);
    return result;
}
