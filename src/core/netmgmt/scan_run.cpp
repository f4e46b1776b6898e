#include "netmgmt/scan_run.h"

#include "capture/kuv_doc.h"
#include "link/analyzer_link.h"

#include <cstdio>

CScanRun::CScanRun(CKuvDoc& doc) : m_doc(doc), m_scan(doc), m_controls(doc.GetScanOptions()) {}

std::string CScanRun::LoadingText(int node, int count)
{
    char text[64];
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
    if (!m_scan.ScanStep(m_step)) {
        m_status = "Communication failed";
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

CCommandState GetScanNetworkState(const CKuvDoc& doc)
{
    const CAnalyzerLink* link = doc.GetLink();
    CCommandState state;
    state.enabled = link && link->IsConnected();
    return state;
}

void OnScanDialogOk(CKuvDoc& doc)
{
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews(0);
    doc.UpdateAllViews(kHintNodeDatabase);
}
