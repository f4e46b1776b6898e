#include "gui/report/report_commands.h"

#include "core/capture/kuv_doc.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "gui/shell/link_jobs.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>
#include <map>
#include <memory>

CConsistencyDlg::CConsistencyDlg(QWidget* parent, bool traffic) : QDialog(parent)
{
    setWindowTitle("Consistency Report");
    setObjectName("CConsistencyDlg");
    auto* tests = new QGroupBox(" Tests ", this);
    m_warn = new QCheckBox("Warning, if NV not bound", tests);
    m_warn->setObjectName("warnUnboundCheck");
    m_warn->setChecked(true);
    (new QVBoxLayout(tests))->addWidget(m_warn);
    auto* network = new QGroupBox(" Network ", this);
    m_states = new QCheckBox("Check Node States", network);
    m_states->setObjectName("checkNodeStatesCheck");
    m_states->setChecked(true);
    m_reload = new QCheckBox("Reload Data from Net", network);
    m_reload->setObjectName("reloadFromNetCheck");
    m_reload->setVisible(false);
    auto* nl = new QVBoxLayout(network);
    nl->addWidget(m_states);
    nl->addWidget(m_reload);
    if (traffic) {
        m_traffic = new QGroupBox(" Traffic against configuration ", this);
        m_traffic->setObjectName("trafficGroup");
        auto* tl = new QVBoxLayout(m_traffic);
        for (int k = 0; k < static_cast<int>(ETrafficFinding::kCount); ++k) {
            const auto kind = static_cast<ETrafficFinding>(k);
            auto* box = new QCheckBox(TrafficFindingLabel(kind), m_traffic);
            box->setObjectName(QString("traffic_") + TrafficFindingName(kind));
            box->setChecked(true);
            tl->addWidget(box);
            m_kinds.push_back(box);
        }
        m_share = new QSpinBox(m_traffic);
        m_share->setObjectName("trafficShare");
        m_share->setRange(0, 100);
        m_share->setSuffix(" %");
        m_share->setValue(STrafficCheckOptions::kDefaultLossyPercent);
        auto* form = new QFormLayout;
        form->addRow("Lossy above:", m_share);
        tl->addLayout(form);
        connect(m_kinds[static_cast<size_t>(ETrafficFinding::kLossyBinding)], &QCheckBox::toggled, m_share,
                &QWidget::setEnabled);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tests);
    layout->addWidget(network);
    if (m_traffic)
        layout->addWidget(m_traffic);
    layout->addWidget(buttons);
    // wide enough for the title bar to show the whole title beside its buttons
    QFont bold = font();
    bold.setBold(true);
    setMinimumWidth(QFontMetrics(bold).horizontalAdvance(windowTitle()) + 160);
}

CCheckOptions CConsistencyDlg::Options() const
{
    CCheckOptions o;
    o.warnUnbound = m_warn->isChecked();
    o.checkStates = m_states->isChecked();
    return o;
}

STrafficCheckOptions CConsistencyDlg::TrafficOptions() const
{
    STrafficCheckOptions o;
    for (size_t k = 0; k < m_kinds.size(); ++k)
        o.Set(static_cast<ETrafficFinding>(k), m_kinds[k]->isChecked());
    if (m_share)
        o.lossyPercent = m_share->value();
    return o;
}

namespace {

// The check's Query Status requests on the link thread, on copies of the nodes, while the
// windows paint; states then holds an answer for each node of the document's list, in
// its order. False without a link thread (the check asks itself). Nodes added to the
// list meanwhile are asked after the others.
bool AskNodeStates(CAppContext& context, CGuiDoc& doc, NodeStateAnswers& states)
{
    CLinkJobs* jobs = CLinkJobs::Of(context);
    if (!jobs)
        return false;
    QPointer<CGuiDoc> target(&doc);
    std::map<const CNeuron*, SNodeStateAnswer> answers;
    for (;;) {
        const CNeuronList& nodes = target->Doc().GetNodeList();
        std::vector<const CNeuron*> originals;
        auto copies = std::make_shared<std::vector<std::unique_ptr<CNeuron>>>();
        for (int i = 0; i < nodes.GetCount(); ++i) {
            const CNeuron* node = nodes.GetAt(i);
            if (answers.count(node) == 0) {
                originals.push_back(node);
                copies->push_back(node->Clone());
            }
        }
        if (originals.empty())
            break;
        const NodeStateAnswers got = jobs->RunWaiting<NodeStateAnswers>([&context, copies] {
            std::vector<const CNeuron*> order;
            for (const auto& copy : *copies)
                order.push_back(copy.get());
            CNetMgmt nm(context);
            return QueryNodeStates(nm, order);
        });
        if (!target)
            return false;
        for (size_t i = 0; i < originals.size() && i < got.size(); ++i)
            answers[originals[i]] = got[i];
    }
    const CNeuronList& nodes = target->Doc().GetNodeList();
    states.clear();
    for (int i = 0; i < nodes.GetCount(); ++i)
        states.push_back(answers[nodes.GetAt(i)]);
    return true;
}

}  // namespace

bool ReportDocumentUpdateCommand(CKuvApp&, CGuiDoc& doc, ECommandId id, CCommandUI& ui)
{
    if (id != ECommandId::ConsistencyReport)
        return false;
    ui.enabled = !doc.Doc().GetNodeList().IsEmpty();
    return true;
}

bool ReportDocumentCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id)
{
    if (id != ECommandId::ConsistencyReport)
        return false;
    if (doc.Doc().GetNodeList().IsEmpty())
        return true;
    const bool traffic = HasTrafficSection(doc.Doc());
    CConsistencyDlg dialog(app.MainFrame(), traffic);
    if (app.ExecDialog(dialog) != QDialog::Accepted)
        return true;
    CAppContext& context = app.Context();
    QPointer<CGuiDoc> target(&doc);
    // No redraw per line while the check runs; the last line refreshes the window.
    context.SetLiveRefresh(false);
    if (CMainFrame* frame = app.MainFrame())
        frame->ShowWindowOfKind(EWindowKind::Report);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CCheckOptions options = dialog.Options();
    NodeStateAnswers states;
    const bool asked = options.checkStates && AskNodeStates(context, doc, states);
    if (!target) {
        context.SetLiveRefresh(true);
        QApplication::restoreOverrideCursor();
        return true;
    }
    ReportSection section;
    if (traffic) {
        const CKuvDoc& kuv = doc.Doc();
        section = [&kuv, options = dialog.TrafficOptions()](CReportLog& log) {
            return AppendTrafficSection(log, CheckTraffic(kuv.GetPacketList(), kuv.GetNodeList(), options));
        };
    }
    RunConsistencyReport(context, doc.Doc().GetNodeList(), options, nullptr, section, asked ? &states : nullptr);
    context.SetLiveRefresh(true);
    QApplication::restoreOverrideCursor();
    return true;
}
