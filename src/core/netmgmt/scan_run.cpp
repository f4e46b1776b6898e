#include "core/netmgmt/scan_run.h"

#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"

#include <cstdio>
#include <string>

CScanRun::CScanRun(CKuvDoc& doc) : m_doc(doc), m_scan(doc), m_controls(doc.GetScanOptions()) {}

std::string CScanRun::LoadingText(int node, int count)
{
    char text[64];
    // Width 3 keeps the columns steady: node 7 of 11 gives "Loading: Node   7 of  11".
    std::snprintf(text, sizeof text, "Loading: Node %3.d of %3.d", node, count);
    return text;
}

CScanRun::ECommand CScanRun::OnScanUpload(const CScanOptions& controls)
{
    if (controls.subnet < 0 || controls.subnet > CScanOptions::kMaxSubnet)
        return ECommand::SubnetOutOfRange;
    m_controls = controls;
    m_scanButtonVisible = false;
    m_cancelVisible = false;
    m_optionsEnabled = false;
    m_running = !m_running;
    if (m_running) {
        m_started = true;
        m_waitCursor = true;
        m_doc.GetScanOptions() = m_controls;
        m_status = "Start Scan";
        return ECommand::Started;
    }
    m_waitCursor = false;
    m_status = "Scan stopped";
    return ECommand::Paused;
}

CScanRun::ETick CScanRun::Tick()
{
    if (!m_running)
        return ETick::Idle;
    const CNeuron* node = m_step > 0 ? m_doc.GetNodeList().GetAt(m_step - 1) : nullptr;
    const bool wasComplete = node && node->GetUploadState() == upload_state::kComplete;
    if (m_step == 0)
        m_uploaded = m_known = m_failed = 0;
    const bool stepOk = m_scan.ScanStep(m_step);
    if (node && stepOk) {
        if (wasComplete)
            ++m_known;
        else if (node->GetUploadState() == upload_state::kComplete)
            ++m_uploaded;
        else
            ++m_failed;
        // The node's addresses and variables are known now: packets find it by them.
        if (!wasComplete)
            m_doc.UpdateAllViews(kHintNodeDatabase);
    }
    if (!stepOk) {
        m_status = m_scan.GetFailure().empty() ? "Communication failed" : m_scan.GetFailure();
        m_cancelVisible = true;
        m_running = false;
        m_waitCursor = false;
        return ETick::Failed;
    }
    ++m_step;
    const int count = m_doc.GetNodeList().GetCount();
    if (m_step > count) {
        m_status = "OK";
        m_running = false;
        m_waitCursor = false;
        m_endedWithOk = true;
        return ETick::Finished;
    }
    m_status = LoadingText(m_step, count);
    return ETick::Running;
}

int CScanRun::GetProgressTotal() const
{
    return m_step > 0 ? m_doc.GetNodeList().GetCount() : 0;
}

std::string CScanRun::GetSummaryText() const
{
    const auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text = count(m_doc.GetNodeList().GetCount(), "node", "nodes") + ", " +
                       std::to_string(m_uploaded) + " uploaded";
    if (m_known > 0)
        text += ", " + std::to_string(m_known) + " already known";
    text += ", " + count(m_failed, "error", "errors");
    if (m_status == "Communication failed")
        text += ", communication failed";
    if (m_failed > 0 || m_status == "Communication failed")
        text += " \u2014 see the report";
    return text;
}

CCommandState GetScanNetworkState(const CKuvDoc& doc)
{
    return GetScanNetworkState(ReadLinkState(doc.GetLink()));
}

CCommandState GetScanNetworkState(const SLinkState& link)
{
    CCommandState state;
    state.enabled = link.present && link.connected;
    return state;
}

void OnScanDialogOk(CKuvDoc& doc)
{
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews(0);
    doc.UpdateAllViews(kHintNodeDatabase);
}
