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
    const CAnalyzerLink* link = context.GetLink();
    return link && !link->IsConnected();
}

std::optional<SLinkLoss> CLinkWatch::Poll(const CAppContext& context)
{
    const CAnalyzerLink* link = context.GetLink();
    if (!link) {
        m_wasConnected = false;
        return std::nullopt;
    }
    if (link->IsConnected()) {
        m_wasConnected = true;
        m_wasRecording = link->IsRecording();
        m_loss.reset();
        return std::nullopt;
    }
    if (!m_wasConnected)
        return std::nullopt;
    m_wasConnected = false;
    SLinkLoss loss;
    loss.device = DeviceName(*link);
    loss.reason = link->GetFailure().empty() ? std::string("the analyzer does not answer") : link->GetFailure();
    loss.wasRecording = m_wasRecording;
    m_loss = loss;
    return loss;
}

SReconnectResult CLinkWatch::Reconnect(CAppContext& context)
{
    SReconnectResult result;
    CAnalyzerLink* link = context.GetLink();
    if (!link)
        return result;
    const bool resume = m_loss && m_loss->wasRecording;
    link->Reopen();
    result.identification = link->Identify();
    result.connected = link->IsConnected() && link->GetStatus(true);
    if (!result.connected) {
        if (!link->GetFailure().empty())
            result.identification = link->GetFailure();
        return result;
    }
    m_wasConnected = true;
    m_loss.reset();
    // Another device (a new simulator) or one that was reset holds no filter table.
    if (link->GetStatusBlock().filters == 0)
        context.ClearAnalyzerFilters();
    if (resume && !link->IsRecording()) {
        if (CKuvDoc* doc = context.GetCurrentCaptureDoc())
            result.recordingResumed = doc->StartRecording(0);
    }
    m_wasRecording = link->IsRecording();
    return result;
}
