#include "gui/report/report_commands.h"

#include "core/capture/kuv_doc.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

CConsistencyDlg::CConsistencyDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Consistency Report");
    setObjectName("CConsistencyDlg");
    auto* tests = new QGroupBox(" Tests ", this);
    m_warn = new QCheckBox("Warning, if NV not bound", tests);
    m_warn->setObjectName("ctl193");
    m_warn->setChecked(true);
    (new QVBoxLayout(tests))->addWidget(m_warn);
    auto* network = new QGroupBox(" Network ", this);
    m_states = new QCheckBox("Check Node States", network);
    m_states->setObjectName("ctl194");
    m_states->setChecked(true);
    m_reload = new QCheckBox("Reload Data from Net", network);
    m_reload->setObjectName("ctl195");
    m_reload->setVisible(false);
    auto* nl = new QVBoxLayout(network);
    nl->addWidget(m_states);
    nl->addWidget(m_reload);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tests);
    layout->addWidget(network);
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

bool ReportDocumentUpdateCommand(CKuvApp&, CGuiDoc& doc, int id, CCommandUI& ui)
{
    if (id != cmd::ConsistencyReport)
        return false;
    ui.enabled = !doc.Doc().GetNodeList().IsEmpty();
    return true;
}

bool ReportDocumentCommand(CKuvApp& app, CGuiDoc& doc, int id)
{
    if (id != cmd::ConsistencyReport)
        return false;
    if (doc.Doc().GetNodeList().IsEmpty())
        return true;
    CConsistencyDlg dialog(app.MainFrame());
    if (app.ExecDialog(dialog) != QDialog::Accepted)
        return true;
    CAppContext& context = app.Context();
    // No redraw per line while the check runs; the last line refreshes the window.
    context.SetLiveRefresh(false);
    if (CMainFrame* frame = app.MainFrame())
        frame->ShowWindowOfKind(EWindowKind::Report);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RunConsistencyReport(context, doc.Doc().GetNodeList(), dialog.Options());
    context.SetLiveRefresh(true);
    QApplication::restoreOverrideCursor();
    return true;
}
