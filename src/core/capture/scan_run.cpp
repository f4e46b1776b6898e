#include "core/capture/scan_run.h"

#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"

#include <cstdio>
#include <string>

CScanStepWork::CScanStepWork(ICaptureContext& context)
    : m_stage(std::make_unique<CKuvDoc>(context)), m_scan(std::make_unique<CNetworkScan>(*m_stage))
{}

CScanStepWork::~CScanStepWork() = default;

void CScanStepWork::Run()
{
    m_ok = m_scan->ScanStep(m_step, m_index);
}

CScanRun::CScanRun(CKuvDoc& doc) : m_doc(doc), m_controls(doc.GetScanOptions()) {}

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
    std::unique_ptr<CScanStepWork> work = BeginStep();
    if (!work)
        return ETick::Idle;
    work->Run();
    return EndStep(*work);
}

std::unique_ptr<CScanStepWork> CScanRun::BeginStep()
{
    if (!m_running)
        return nullptr;
    auto work = std::make_unique<CScanStepWork>(m_doc.GetContext());
    work->m_step = m_step;
    CKuvDoc& stage = *work->m_stage;
    stage.GetScanOptions() = m_doc.GetScanOptions();
    CNeuronList& nodes = m_doc.GetNodeList();
    if (m_step == 0) {
        m_uploaded = m_known = m_failed = 0;
        if (!m_doc.GetScanOptions().loadUnknownOnly && !nodes.IsEmpty()) {
            for (int i = 0; i < nodes.GetCount(); ++i)
                nodes.GetAt(i)->Reset();
            // Their lookups may point at records just dropped.
            auto& packets = m_doc.GetPacketList();
            for (size_t i = 0; i < packets.GetCount(); ++i)
                packets.GetAt(i)->ResetNodeCache();
        }
        // The scan looks the nodes it hears up among those known.
        for (int i = 0; i < nodes.GetCount(); ++i)
            stage.GetNodeList().Append(nodes.GetAt(i)->Clone());
        work->m_nodesBefore = nodes.GetCount();
        return work;
    }
    // Upload: the node alone, as the copy's only node.
    if (CNeuron* node = nodes.GetAt(m_step - 1)) {
        work->m_node = node;
        work->m_wasComplete = node->GetUploadState() == upload_state::kComplete;
        stage.GetNodeList().Append(node->Clone());
    }
    work->m_index = 0;
    return work;
}

CScanRun::ETick CScanRun::EndStep(CScanStepWork& work)
{
    CNeuronList& nodes = m_doc.GetNodeList();
    CNeuronList& staged = work.m_stage->GetNodeList();
    CNeuron* node = work.m_node && nodes.IndexOf(work.m_node) >= 0 ? work.m_node : nullptr;
    if (work.m_step == 0) {
        // The nodes found, also those found before a failure.
        bool added = false;
        for (int i = work.m_nodesBefore; i < staged.GetCount(); ++i) {
            nodes.Append(staged.GetAt(i)->Clone());
            added = true;
        }
        if (added)
            nodes.Notify(kHintNodeDatabase);
    } else if (node && staged.GetCount() > 0) {
        node->TakeRecord(*staged.GetAt(0));
        if (!work.m_wasComplete && node->GetUploadState() == upload_state::kComplete)
            CNetworkScan::AddNodeDomains(m_doc.GetDomainList(), *node);
    }
    const bool stepOk = work.m_ok;
    if (node && stepOk) {
        if (work.m_wasComplete)
            ++m_known;
        else if (node->GetUploadState() == upload_state::kComplete)
            ++m_uploaded;
        else
            ++m_failed;
        // The node's addresses and variables are known now: packets find it by them.
        if (!work.m_wasComplete)
            m_doc.UpdateAllViews(kHintNodeDatabase);
    }
    if (!stepOk) {
        const std::string& failure = work.m_scan->GetFailure();
        m_status = failure.empty() ? "Communication failed" : failure;
        m_cancelVisible = true;
        m_running = false;
        m_waitCursor = false;
        return ETick::Failed;
    }
    ++m_step;
    const int count = nodes.GetCount();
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
    std::string text =
        count(m_doc.GetNodeList().GetCount(), "node", "nodes") + ", " + std::to_string(m_uploaded) + " uploaded";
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
    doc.UpdateAllViews(kHintLayout);
    doc.UpdateAllViews(kHintNodeDatabase);
}
