/*
 * Runs the application from the choice of a device to shutdown, holding the context, the main
 * frame, the documents, the link jobs and the simulator process. InitInstance builds these in an
 * order that ExitInstance largely reverses. Once m_jobs exists, most analyzer exchanges are posted
 * as a job with a result handler: the job talks to the link, and the handler updates documents and
 * windows. Without m_jobs the same work is done directly. Flags such as m_fetching and
 * m_reconnecting keep exchanges from overlapping, and the command state functions are asked before
 * a command runs.
 */
#include "gui/shell/kuv_app.h"

#include "gui/browser/browser_frame.h"
#include "gui/nodes/node_list_view.h"
#include "gui/nodes/node_view.h"
#include "gui/netmgmt/netmgmt_commands.h"
#include "gui/report/log_view.h"
#include "gui/report/report_commands.h"
#include "core/report/report_log.h"
#include "gui/trends/trend_view.h"

#include "core/base/clock.h"
#include "core/app/link_watch.h"
#include "core/capture/kuv_doc.h"
#include "core/device/device_link.h"
#include "core/device/device_list.h"
#include "gui/device/connect_opt_dlg.h"
#include "gui/device/welcome_dlg.h"
#include "gui/filters/filter_menu.h"
#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"
#include "core/link/serial_link.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/about_dlg.h"
#include "gui/shell/app_style.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/link_jobs.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/options_dlg.h"
#include "gui/shell/qt_profile.h"

#include <QStatusBar>
#include "gui/shell/sim_process.h"
#include "gui/shell/wait_progress.h"
#include "gui/transactions/transactions_view.h"
#include <QProgressDialog>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>

namespace {

const char* kRecentGroup = "Recent File List";
const char* kFileFilter = "KUV Files (*.kuv)";
// The device chosen last, preselected in the next Welcome dialog.
const char* kDeviceKey = "DEVICE";
// A network file for the simulator; empty: its demo network.
const char* kSimNetworkKey = "SIM_NETWORK";

}  // namespace

// Dialogs and file choices go through function members, which can be replaced. The default ones
// read m_frame when they are called, not here, so before the main frame exists their parent is
// simply null.
CKuvApp::CKuvApp()
{
    m_execDialog = [](QDialog& dialog) { return dialog.exec(); };
    m_chooseFile = [this](bool save, const QString& suggested) {
        QWidget* parent = m_frame.get();
        if (save) {
            QString path = QFileDialog::getSaveFileName(parent, "Save As", suggested, kFileFilter);
            // The extension is added only to a name that has none: "trace" becomes "trace.kuv",
            // while "trace.old" stays as typed.
            if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
                path += ".kuv";
            return path;
        }
        return QFileDialog::getOpenFileName(parent, "Open", suggested, kFileFilter);
    };
    m_chooseText = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(m_frame.get(), "Save As", suggested,
                                            "Text documents (*.txt);;All Files (*.*)");
    };
}

// ExitInstance may have run already. A second run finds the frame, documents, jobs and simulator
// gone and merely sets the context's link to null again.
CKuvApp::~CKuvApp()
{
    ExitInstance();
}

// An empty hook falls back to the real dialog, whereas an empty m_chooseFile counts as a cancelled
// choice.
int CKuvApp::ExecDialog(QDialog& dialog)
{
    return m_execDialog ? m_execDialog(dialog) : dialog.exec();
}

void CKuvApp::ShowMessage(const QString& text, bool error)
{
    QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, "Quintar Analyzer", text, QMessageBox::Ok,
                    m_frame.get());
    ExecDialog(box);
}

// The pointer leads into m_templates, so it must not be kept across RegisterTemplates, which
// refills the list. A kind without an entry gives null.
const CDocTemplate* CKuvApp::Template(EWindowKind kind) const
{
    for (const auto& t : m_templates) {
        if (t.kind == kind)
            return &t;
    }
    return nullptr;
}

// Relies on one entry per kind, because the function is moved into the match. An unregistered kind
// changes nothing, and an empty function makes the kind unavailable.
void CKuvApp::SetTemplateView(EWindowKind kind, std::function<QWidget*(CGuiDoc&, CMainFrame&)> createView)
{
    for (auto& t : m_templates) {
        if (t.kind == kind)
            t.createView = std::move(createView);
    }
}

void CKuvApp::RegisterTemplates()
{
    // Clearing first keeps a repeated call from doubling the entries; it also drops views set
    // through SetTemplateView.
    m_templates.clear();
    m_templates.append({EWindowKind::Packets, "Packets",
                        [](CGuiDoc& doc, CMainFrame& frame) -> QWidget* { return new CKuvView(doc, frame); }});
    m_templates.append({EWindowKind::NodeView, "Nodes",
                        [](CGuiDoc& doc, CMainFrame& frame) -> QWidget* { return new CNodeView(doc, frame); }});
    m_templates.append({EWindowKind::NodeList, "Nodes",
                        [](CGuiDoc& doc, CMainFrame& frame) -> QWidget* { return new CNodeListView(doc, frame); }});
    m_templates.append({EWindowKind::Report, "Log",
                        [](CGuiDoc& doc, CMainFrame& frame) -> QWidget* { return new CLogView(doc, frame); }});
    m_templates.append({EWindowKind::Browser, "Object Browser",
                        [](CGuiDoc& doc, CMainFrame&) -> QWidget* { return new CBrowserChildFrWnd(doc); }});
    m_templates.append({EWindowKind::Transactions, "Transactions",
                        [](CGuiDoc& doc, CMainFrame& frame) -> QWidget* { return new CTransactionsView(doc, frame); }});
    m_templates.append({EWindowKind::Trends, "Trends",
                        [](CGuiDoc& doc, CMainFrame& frame) -> QWidget* { return new CTrendView(doc, frame); }});
}

// The profile comes first because the context, the recent files and the remembered device all
// depend on it. The device is chosen before m_jobs exists, so creating the link and starting the
// simulator can touch the link directly. False means that no device was chosen or no link could be
// made; no main frame has been built by then.
bool CKuvApp::InitInstance(const CStartOptions& options)
{
    CAppStyle::Install();
    m_profile = std::make_shared<CQtProfile>(options.profilePath);
    m_context = std::make_unique<CAppContext>(
        m_profile, options.clock ? options.clock : std::shared_ptr<CClock>(std::make_shared<CSystemClock>()));
    m_context->SetReportLog(std::make_shared<CReportLog>(*m_context));
    LoadRecentFiles();
    RegisterTemplates();

    if (!ChooseDevice(options))
        return false;
    // From here on the link thread owns the link.
    m_jobs = std::make_unique<CLinkJobs>(*m_context);

    m_frame = std::make_unique<CMainFrame>(*this);
    m_frame->show();
    // the connection is made while the window is up
    ReadSettings();

    // The main frame has to exist by now, since OnFileNew creates a child window only when there
    // is one.
    OnFileNew();
    m_frame->StartUp();
    if (options.showAbout)
        OnAppAbout();
    m_frame->UpdateCommandUI();
    return true;
}

bool CKuvApp::ChooseDevice(const CStartOptions& options)
{
    QString type, name;
    bool simulator = options.simulator;
    if (!simulator) {
        CDeviceList devices;
        devices.LoadDefault();
        const QString remembered = QString::fromStdString(m_profile->GetString(kDeviceKey, ""));
        CWelcomeDlg welcome(devices, remembered.isEmpty() ? QString(CWelcomeDlg::kSimulatorLabel) : remembered);
        if (ExecDialog(welcome) != QDialog::Accepted)
            return false;
        type = welcome.DeviceType();
        name = welcome.DeviceName();
        simulator = welcome.IsSimulator();
        // The label is stored before the link is created, so a device whose link fails is still
        // preselected next time.
        if (!type.isEmpty())
            m_profile->SetString(kDeviceKey, welcome.DeviceLabel().toStdString());
    } else {
        type = "KUV";
    }
    if (type.isEmpty())
        return false;
    if (!CreateLink(type, name))
        return false;
    // The result is not checked: the link is already set, and the application continues with it
    // when the simulator does not start.
    if (simulator)
        StartSimulator();
    return true;
}

bool CKuvApp::CreateLink(const QString& type, const QString& name)
{
    std::string error;
    std::unique_ptr<CAnalyzerLink> link =
        CreateLinkForDevice(*m_context, type.toStdString(), name.toStdString(), error);
    if (!link) {
        // For the other types the false return is the whole report, and no message appears.
        if (type == "VNI")
            ShowMessage(QString::fromStdString(error));
        return false;
    }
    // The context owns the link from here on.
    m_context->SetLink(std::move(link));
    return true;
}

// Works on a serial link only, since that is the kind whose device path can be pointed at the
// simulator. It calls the link directly and therefore belongs before the creation of m_jobs.
// m_simulatorRun is set last, so OnReconnect restarts a simulator only in a run where one has
// started.
bool CKuvApp::StartSimulator()
{
    auto* serial = dynamic_cast<CSerialLink*>(m_context->GetLink());
    if (!serial)
        return false;
    m_sim = std::make_unique<CSimProcess>();
    QString error;
    // "SIM_RATE": the demo's traffic scale; busier than the plain network by default.
    if (!m_sim->Start(QString::fromStdString(m_profile->GetString(kSimNetworkKey, "")), error, 10000,
                      m_profile->GetInt("SIM_RATE", 4))) {
        ShowMessage(error);
        m_sim.reset();
        return false;
    }
    serial->SetDevicePath(m_sim->PtyPath().toStdString());
    m_context->GetLinkWatch().SetDeviceLabel("the KUV simulator (" + m_sim->PtyPath().toStdString() + ")");
    m_simulatorRun = true;
    return true;
}

// Hands the new device path back instead of setting it on the link, which may be in use by the
// link thread; OnReconnect passes the path into its job. On failure the path is null and error
// holds the reason.
QString CKuvApp::RestartSimulator(QString& error)
{
    // A process object of its own: the old one's output handling must not take the new
    // one's first line.
    m_sim = std::make_unique<CSimProcess>();
    if (!m_sim->Start(QString::fromStdString(m_profile->GetString(kSimNetworkKey, "")), error, 10000,
                      m_profile->GetInt("SIM_RATE", 4)))
        return QString();
    m_context->GetLinkWatch().SetDeviceLabel("the KUV simulator (" + m_sim->PtyPath().toStdString() + ")");
    return m_sim->PtyPath();
}

// Connects in one of two ways. Without jobs, Initialize is called here and the method returns when
// it is done. With jobs it is posted, and the method returns while the connection is still being
// made. If there is no link, or a connection is already under way, nothing is posted. The return
// value is true in each case and says nothing about the connection.
bool CKuvApp::ReadSettings()
{
    m_context->SetTestLog(false);
    if (!m_jobs) {
        if (CAnalyzerLink* link = m_context->GetLink())
            link->Initialize();
    } else if (CAnalyzerLink* link = m_context->PeekLink(); link && !m_connecting) {
        // on the link thread; what the thread does next waits behind it
        const QString prompt =
            QString("Connecting to %1 ...").arg(QString::fromStdString(m_context->GetLinkWatch().DeviceName(*link)));
        // The job captures the context rather than this, and looks the link up when it runs, so it
        // touches no window or document from the link thread.
        CAppContext* context = m_context.get();
        m_connecting = m_jobs->Run<bool>(
            this,
            [context] {
                CAnalyzerLink* l = context->PeekLink();
                return l && l->Initialize();
            },
            [this, prompt](bool) {
                m_connecting = false;
                if (m_frame) {
                    // The prompt is cleared only while it is still the one shown; a newer message
                    // stays.
                    if (m_frame->statusBar()->currentMessage() == prompt)
                        m_frame->SetPrompt(QString());
                    m_frame->UpdatePanes();
                    m_frame->UpdateCommandUI();
                }
            });
        if (m_connecting && m_frame)
            m_frame->SetPrompt(prompt);
    }
    // the connection reads no test-log flag
    m_context->SetTestLog(m_profile->GetInt(profile_keys::kTestLog, 0) == 1);
    return true;
}

void CKuvApp::ExitInstance()
{
    // The link thread's work ends and is taken in first, then the windows (their views
    // leave the documents), then the documents, then the link.
    FinishLinkJobs();
    m_frame.reset();
    // The list is emptied before the deletes, so code that runs during a delete does not find a
    // dying document in it.
    const auto docs = m_docs;
    m_docs.clear();
    for (CGuiDoc* doc : docs)
        delete doc;
    // The jobs go before the link, because a job reaches the link through the context.
    m_jobs.reset();
    if (m_context)
        m_context->SetLink(nullptr);
    // The simulator goes last, after the link that was given its device path.
    m_sim.reset();
}

// Called before documents or windows go away, so that results under way still find them. Result
// handlers can run inside this call, so state read before it may have changed afterwards.
void CKuvApp::FinishLinkJobs()
{
    if (m_jobs)
        m_jobs->Finish();
}

// Returns a copy. While the link thread is busy it is the published state, so the caller neither
// waits nor reads a link in use; otherwise the link is read directly.
SLinkState CKuvApp::CurrentLinkState()
{
    if (const SLinkState* busy = BusyLinkState())
        return *busy;
    return ReadLinkState(m_context ? m_context->PeekLink() : nullptr);
}

// The state the command rules are judged by, or null when there are no jobs. The result points to
// m_busyState or m_ruleState, which a later call replaces, so it is for immediate use and not for
// keeping.
const SLinkState* CKuvApp::RuleLinkState()
{
    if (!m_jobs)
        return nullptr;
    if (const SLinkState* busy = BusyLinkState())
        return busy;
    CAnalyzerLink* link = m_context->PeekLink();
    SLinkState state = ReadLinkState(link);
    // The status block is copied only when IdleLinkStatus allows the link to be read. If it has
    // just posted a status job the block is left alone, though statusValid is set either way.
    if (link && IdleLinkStatus(*link, state.statusValid))
        state.status = link->GetStatusBlock();
    m_ruleState = std::make_unique<SLinkState>(std::move(state));
    return m_ruleState.get();
}

// Gives two answers: ok tells whether a valid status is known, and the return value tells whether
// the caller may read the link itself. A busy thread gives the published validity and false. A
// link that needs no exchange is asked on the spot and gives true. Otherwise a job fetches the
// status, and ok speaks of the last one read.
bool CKuvApp::IdleLinkStatus(CAnalyzerLink& link, bool& ok)
{
    if (m_jobs && m_jobs->IsThreadBusy()) {
        ok = m_jobs->State().statusValid;
        return false;
    }
    if (!m_jobs || !link.StatusNeedsExchange()) {
        ok = link.GetStatus(false);
        return true;
    }
    // read before the link thread may take the link
    ok = link.GetLastStatusTime() != 0;
    // One request at a time. The answer refreshes panes and commands, which can lead back here;
    // m_statusAnswered is set during that refresh so that it posts no new request, or each answer
    // would cause the next one.
    if (!m_statusAsked && !m_statusAnswered && !m_jobs->IsFinishing()) {
        CAppContext* context = m_context.get();
        m_statusAsked = m_jobs->Run<bool>(
            this,
            [context] {
                CAnalyzerLink* l = context->PeekLink();
                return l && l->GetStatus(false);
            },
            [this](bool) {
                m_statusAsked = false;
                // the rules and panes once more, on the answer; they ask no further
                m_statusAnswered = true;
                if (m_frame) {
                    m_frame->UpdatePanes();
                    m_frame->UpdateCommandUI();
                }
                m_statusAnswered = false;
            });
    }
    // A posted job owns the link until it answers. If Run refused the job, the flag stayed false
    // and the last status may still be read.
    return !m_statusAsked;
}

// Null means idle or no jobs, and the caller then reads the link itself. The published state is
// copied, so the pointer stays good until the next call replaces the copy.
const SLinkState* CKuvApp::BusyLinkState()
{
    if (!m_jobs || !m_jobs->IsThreadBusy())
        return nullptr;
    m_busyState = std::make_unique<SLinkState>(m_jobs->State());
    return m_busyState.get();
}

// --- recent files ------------------------------------------------------------------------

void CKuvApp::LoadRecentFiles()
{
    m_recent.clear();
    m_profile->WithSettings([this](QSettings& s) {
        s.beginGroup(kRecentGroup);
        // Keys count from 1, and gaps close up: with File1 and File3 set, the list has two
        // entries, which the next save writes as File1 and File2.
        for (int i = 1; i <= kRecentFileCount; ++i) {
            const QString path = s.value(QString("File%1").arg(i)).toString();
            if (!path.isEmpty())
                m_recent.append(path);
        }
        s.endGroup();
    });
}

void CKuvApp::SaveRecentFiles()
{
    m_profile->WithSettings([this](QSettings& s) {
        s.beginGroup(kRecentGroup);
        s.remove("");
        // The newest file is at index 0 and becomes File1.
        for (int i = 0; i < m_recent.size(); ++i)
            s.setValue(QString("File%1").arg(i + 1), m_recent[i]);
        s.endGroup();
        s.sync();
    });
}

// The absolute path makes one file one entry, however it was named. Removing before prepending
// moves a known file to the front: a, b, c with c added becomes c, a, b. The list is written out
// at once.
void CKuvApp::AddRecentFile(const QString& path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    m_recent.removeAll(full);
    m_recent.prepend(full);
    while (m_recent.size() > kRecentFileCount)
        m_recent.removeLast();
    SaveRecentFiles();
}

// --- documents ---------------------------------------------------------------------------

CGuiDoc* CKuvApp::OnFileNew()
{
    auto* doc = new CGuiDoc(*m_context, this);
    doc->Doc().OnNewDocument();
    // The document is listed before its window is made, as for any other open document, and
    // DestroyDocument takes it out again if the window fails. Without a main frame it stays open
    // with no window.
    m_docs.append(doc);
    if (m_frame && !m_frame->CreateFrame(*doc, EWindowKind::Packets)) {
        DestroyDocument(doc);
        return nullptr;
    }
    return doc;
}

// A file that is already open in a window is brought to the front rather than loaded twice; the
// comparison works on absolute paths. Null means that loading failed or that no window could be
// made.
CGuiDoc* CKuvApp::OpenDocumentFile(const QString& path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    for (CGuiDoc* doc : m_docs) {
        if (doc->PathName() == full && !doc->Frames().isEmpty()) {
            m_frame->MdiArea()->setActiveSubWindow(doc->Frames().first());
            return doc;
        }
    }
    auto* doc = new CGuiDoc(*m_context, this);
    std::string error;
    // Until loading succeeds the document is in no list, so a plain delete is enough here. The
    // path also leaves the recent files. An unknown version is no failure under kOpenEmpty and is
    // reported in the status bar further down.
    if (!doc->Doc().LoadFile(full.toStdString(), error, CKuvDoc::EUnknownVersion::kOpenEmpty)) {
        delete doc;
        m_recent.removeAll(full);
        SaveRecentFiles();
        ShowMessage(QString::fromStdString(error));
        return nullptr;
    }
    doc->Doc().SetModifiedFlag(false);
    doc->SetPathName(full);
    m_docs.append(doc);
    AddRecentFile(full);
    if (m_frame && !m_frame->CreateFrame(*doc, EWindowKind::Packets)) {
        DestroyDocument(doc);
        return nullptr;
    }
    if (const auto version = doc->Doc().GetUnknownVersion(); version && m_frame)
        m_frame->SetPrompt(QString("%1: capture file version %2 is not read; opened as an empty document")
                               .arg(QFileInfo(full).fileName())
                               .arg(*version));
    return doc;
}

// False covers both a cancelled choice and a failed write. In both cases the modified flag and the
// path stay as they were, so SaveModified can stop a close and nothing is lost.
bool CKuvApp::SaveDocument(CGuiDoc& doc, bool askName)
{
    QString path = doc.PathName();
    if (askName || path.isEmpty()) {
        const QString suggested = path.isEmpty() ? doc.Title() + ".kuv" : path;
        path = m_chooseFile ? m_chooseFile(true, suggested) : QString();
        if (path.isEmpty())
            return false;
    }
    std::string error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = doc.Doc().SaveFile(path.toStdString(), error);
    // The cursor is restored before a message can open, otherwise the box would show the wait
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        ShowMessage(QString::fromStdString(error));
        return false;
    }
    doc.Doc().SetModifiedFlag(false);
    doc.SetPathName(QFileInfo(path).absoluteFilePath());
    AddRecentFile(path);
    return true;
}

// True means that the document may go: it was unmodified, it was saved, or the user answered No. A
// failed or cancelled save gives false like Cancel does.
bool CKuvApp::SaveModified(CGuiDoc& doc)
{
    if (!doc.Doc().IsModified())
        return true;
    QMessageBox box(QMessageBox::Question, "Quintar Analyzer", QString("Save changes to %1?").arg(doc.Title()),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, m_frame.get());
    box.setObjectName("saveModified");
    box.setDefaultButton(QMessageBox::Yes);
    const int answer = ExecDialog(box);
    // Rejected is tested too, because ExecDialog may run a replaced hook that answers with a plain
    // dialog code instead of a button.
    if (answer == QMessageBox::Cancel || answer == QDialog::Rejected)
        return false;
    if (answer == QMessageBox::Yes)
        return SaveDocument(doc, false);
    return true;
}

// Asks nothing, so callers settle unsaved changes first. Jobs are finished while the document is
// still listed, because PostAutoFetch looks for it in m_docs before taking a batch in.
void CKuvApp::DestroyDocument(CGuiDoc* doc)
{
    FinishLinkJobs();
    m_docs.removeAll(doc);
    // The context holds a plain pointer, which would dangle after the delete.
    if (m_context->GetCurrentCaptureDoc() == &doc->Doc())
        m_context->SetCurrentCaptureDoc(nullptr);
    doc->Doc().DeleteContents();
    // The signal is disconnected first; otherwise close() would lead to OnFrameClosing, which
    // would ask about saving and destroy the document a second time. Frames() returns a list of
    // its own, so frames may leave the document during the loop.
    for (CMyChildWnd* frame : doc->Frames()) {
        disconnect(frame, &CMyChildWnd::closing, this, &CKuvApp::OnFrameClosing);
        frame->close();
    }
    delete doc;
}

// False means cancelled or merely postponed. In the second case the same call is made again after
// the waiting command, and the QPointer turns it into nothing if the document has gone by then.
bool CKuvApp::CloseDocument(CGuiDoc& doc)
{
    // A command waiting for the analyzer may still use the document: it closes after.
    if (m_jobs && m_jobs->IsWaiting()) {
        m_jobs->AfterWaits([this, later = QPointer<CGuiDoc>(&doc)] {
            if (later)
                CloseDocument(*later);
        });
        return false;
    }
    // What is still being fetched goes into the document before it is saved.
    FinishLinkJobs();
    if (!SaveModified(doc))
        return false;
    DestroyDocument(&doc);
    return true;
}

// Asks about all documents before closing one: Cancel at the third of three leaves three open
// documents, though those already answered with Yes have been saved.
bool CKuvApp::CloseAllDocuments()
{
    FinishLinkJobs();
    for (CGuiDoc* doc : m_docs) {
        if (!SaveModified(*doc))
            return false;
    }
    m_closingAll = true;
    // The loop runs over a copy, because DestroyDocument removes entries from m_docs.
    const auto docs = m_docs;
    for (CGuiDoc* doc : docs)
        DestroyDocument(doc);
    m_closingAll = false;
    return true;
}

// Acts only on the last window of a document; with two or more left, the frame just closes.
// Clearing accept refuses the close, either because the user cancelled or because a command is
// waiting, in which case close() is called again later and comes back through here.
void CKuvApp::OnFrameClosing(CMyChildWnd* frame, bool& accept)
{
    CGuiDoc* doc = frame->Document();
    if (!doc || m_closingAll)
        return;
    // The last window of a document closes the document.
    if (doc->Frames().size() <= 1) {
        if (m_jobs && m_jobs->IsWaiting()) {
            accept = false;
            m_jobs->AfterWaits([later = QPointer<CMyChildWnd>(frame)] {
                if (later)
                    later->close();
            });
            return;
        }
        FinishLinkJobs();
        if (!SaveModified(*doc)) {
            accept = false;
            return;
        }
        // The frame is taken out first because it is already closing: DestroyDocument closes the
        // frames still listed and would call close() on it again.
        doc->RemoveFrame(frame);
        DestroyDocument(doc);
    }
}

// --- commands ------------------------------------------------------------------------------

bool CKuvApp::OnUpdateAppCommand(ECommandId id, CCommandUI& ui)
{
    // The return value says whether the id belongs to the application, and ui.enabled says whether
    // it may run now. An id that is not handled here gives false and leaves ui untouched.
    switch (id) {
    case ECommandId::FileNew:
    case ECommandId::FileOpen:
    case ECommandId::FilePrintSetup:
    case ECommandId::AppAbout:
    case ECommandId::AppExit: ui.enabled = true; return true;
    case ECommandId::Reconnect: {
        // the row's rule, on the published link state; not twice at once
        const SLinkState state = CurrentLinkState();
        ui.enabled = !m_fetching && !m_reconnecting &&
                     GetCommandRowState(*FindCommandRow(id), *m_context, nullptr, &state).enabled;
        return true;
    }
    default: break;
    }
    const SCommandRow* row = FindCommandRow(id);
    if (row && row->scope == ECommandScope::App && row->runner == ECommandRunner::Core) {
        const CCommandState s = GetCommandRowState(*row, *m_context, nullptr, RuleLinkState());
        ui.enabled = s.enabled;
        ui.checked = s.checked;
        return true;
    }
    return false;
}

// Checks the state again, so a disabled command does not run however it was invoked. Unlike
// OnDocumentCommand, it returns false for one.
bool CKuvApp::OnAppCommand(ECommandId id)
{
    CCommandUI ui;
    if (!OnUpdateAppCommand(id, ui) || !ui.enabled)
        return false;
    switch (id) {
    case ECommandId::FileNew: OnFileNew(); return true;
    case ECommandId::FileOpen: {
        // value(0) gives a null string when the list is empty, where indexing would be out of
        // range.
        const QString path = m_chooseFile ? m_chooseFile(false, m_recent.value(0)) : QString();
        if (!path.isEmpty())
            OpenDocumentFile(path);
        return true;
    }
    case ECommandId::FilePrintSetup: {
        // Created on first use and then kept, so the page set-up lasts for the run.
        if (!m_printer)
            m_printer = std::make_unique<QPrinter>();
        QPageSetupDialog dialog(m_printer.get(), m_frame.get());
        ExecDialog(dialog);
        return true;
    }
    case ECommandId::AppAbout: OnAppAbout(); return true;
    case ECommandId::AppExit:
        if (m_frame)
            m_frame->close();
        return true;
    case ECommandId::Reconnect: OnReconnect(); return true;
    default: break;
    }
    const SCommandRow* row = FindCommandRow(id);
    return row && row->scope == ECommandScope::App && RunCommandRow(*row, *m_context, nullptr);
}

// Runs in two parts: this one prepares and posts, and FinishReconnect reports. A simulator is
// restarted here first, because the job needs the new device path. If that fails, the method ends
// before BeginReconnect and the link watch hears of no attempt.
void CKuvApp::OnReconnect()
{
    if (!m_context->PeekLink() || m_reconnecting)
        return;
    QString error;
    std::string devicePath;
    // The built-in simulator went with its process: a new one takes its place.
    if (m_simulatorRun) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        devicePath = RestartSimulator(error).toStdString();
        QApplication::restoreOverrideCursor();
        if (devicePath.empty()) {
            if (m_frame)
                m_frame->SetPrompt("Reconnect failed: " + error);
            return;
        }
    }
    m_context->GetLinkWatch().BeginReconnect();
    if (m_frame)
        m_frame->SetPrompt("Connecting again ...");
    CAppContext* context = m_context.get();
    // The job carries copies of the context pointer and the path, since this method has returned
    // by the time it runs. A link that has gone yields a default result, which is reported like
    // any other.
    const auto job = [context, devicePath]() {
        CAnalyzerLink* link = context->PeekLink();
        return link ? CLinkWatch::ReconnectLink(*link, devicePath) : SReconnectResult{};
    };
    if (!m_jobs) {
        FinishReconnect(job());
        return;
    }
    m_reconnecting = m_jobs->Run<SReconnectResult>(this, job, [this](SReconnectResult result) {
        // Cleared before FinishReconnect, which updates the commands; the Reconnect command would
        // otherwise still be judged as running.
        m_reconnecting = false;
        FinishReconnect(std::move(result));
    });
}

// The link watch takes the result in first, so the panes and commands refreshed below are judged
// by the new state.
void CKuvApp::FinishReconnect(SReconnectResult result)
{
    CLinkWatch& watch = m_context->GetLinkWatch();
    watch.OnReconnected(*m_context, result);
    CAnalyzerLink* link = m_context->PeekLink();
    if (m_frame) {
        m_frame->SetPrompt(QString::fromStdString(result.Summary(link ? watch.DeviceName(*link) : "the analyzer")));
        m_frame->UpdatePanes();
        m_frame->UpdateCommandUI();
    }
}

// The report, node and network management handlers are asked first, then the fixed commands, then
// the capture rows, then the filters; the first to know the id decides. Capture rows are disabled
// during a fetch, which keeps a second one from starting inside the first one's event loop.
bool CKuvApp::OnUpdateDocumentCommand(CGuiDoc& doc, ECommandId id, CCommandUI& ui)
{
    if (ReportDocumentUpdateCommand(*this, doc, id, ui) || NodeDocumentUpdateCommand(*this, doc, id, ui) ||
        NetMgmtDocumentUpdateCommand(*this, doc, id, ui))
        return true;
    switch (id) {
    case ECommandId::FileClose:
    case ECommandId::FileSave:
    case ECommandId::FileSaveAs:
    case ECommandId::Options: ui.enabled = true; return true;
    default: break;
    }
    const SCommandRow* row = FindCommandRow(id);
    if (row && row->scope == ECommandScope::Capture) {
        const CCommandState s = GetCommandRowState(*row, *m_context, &doc.Doc(), RuleLinkState());
        ui.enabled = s.enabled && !m_fetching;
        ui.checked = s.checked;
        return true;
    }
    if (OnUpdateFilterCommand(doc, id, ui, BusyLinkState()))
        return true;
    return false;
}

bool CKuvApp::OnDocumentCommand(CGuiDoc& doc, ECommandId id)
{
    // Filter commands are offered first, before the state check below.
    if (OnFilterCommand(*this, doc, id))
        return true;
    CCommandUI ui;
    if (!OnUpdateDocumentCommand(doc, id, ui))
        return false;
    // A disabled command counts as handled, so the caller does not look further for it.
    if (!ui.enabled)
        return true;
    if (ReportDocumentCommand(*this, doc, id) || NodeDocumentCommand(*this, doc, id) ||
        NetMgmtDocumentCommand(*this, doc, id))
        return true;
    switch (id) {
    case ECommandId::FileClose: CloseDocument(doc); return true;
    case ECommandId::FileSave: SaveDocument(doc, false); return true;
    case ECommandId::FileSaveAs: SaveDocument(doc, true); return true;
    case ECommandId::Options: OnOptions(doc); return true;
    case ECommandId::Get100:
    case ECommandId::GetAll:
    case ECommandId::GetUntilTrigger: return FetchCommand(doc, id);
    case ECommandId::DeletePackets: {
        const QString question = QString::fromStdString(doc.Doc().DeletePacketsQuestion());
        // Without a question text the packets are deleted at once. With one, No is the default
        // button, so Enter keeps them, and any answer but Yes does too.
        if (!question.isEmpty()) {
            QMessageBox box(QMessageBox::Question, "Quintar Analyzer", question, QMessageBox::Yes | QMessageBox::No,
                            m_frame.get());
            box.setObjectName("deletePackets");
            box.setDefaultButton(QMessageBox::No);
            if (ExecDialog(box) != QMessageBox::Yes)
                return true;
        }
        doc.Doc().OnCommand(id);
        return true;
    }
    default: break;
    }
    // the capture commands that need no progress; what else got here has no handler
    if (const SCommandRow* row = FindCommandRow(id))
        RunCommandRow(*row, *m_context, &doc.Doc());
    return true;
}

bool CKuvApp::FetchCommand(CGuiDoc& doc, ECommandId id)
{
    // The document's fetch commands run on the link thread; the command waits in an event
    // loop of its own, with the wait cursor and a progress dialog with Cancel for more
    // than 100 packets, while every window keeps painting. Cancelling keeps what was
    // fetched.
    if (!m_jobs) {
        // Without jobs the document fetches by itself in this call, and the flag blocks other
        // fetches meanwhile.
        m_fetching = true;
        doc.Doc().OnCommand(id);
        m_fetching = false;
        return true;
    }
    m_fetching = true;
    // Shared between threads, hence the atomics: the job writes done and total for the poll timer,
    // and the timer writes cancelled for the job, which looks at it at each progress call.
    struct SProgress {
        std::atomic<size_t> done{0};
        std::atomic<size_t> total{0};
        std::atomic<bool> cancelled{false};
    };
    auto shared = std::make_shared<SProgress>();
    CAppContext* context = m_context.get();
    // Read here, since the job does not touch the document. A negative setting becomes 0; cast
    // directly, -1 would wrap round to the largest size_t.
    const size_t perGet = static_cast<size_t>(std::max(doc.Doc().GetPacketsPerGet(), 0));
    QPointer<CGuiDoc> target(&doc);
    QEventLoop loop;
    // Held by a shared pointer because the result handler may outlive this call. The loop lives on
    // the stack, and its QPointer is null once it has gone.
    struct SWait {
        bool ended = false;
        bool appended = false;
        std::string endText;
        QPointer<QEventLoop> loop;
    };
    auto wait = std::make_shared<SWait>();
    wait->loop = &loop;
    m_jobs->Run<std::shared_ptr<SFetchedBatch>>(
        this,
        [context, shared, id, perGet]() -> std::shared_ptr<SFetchedBatch> {
            CAnalyzerLink* link = context->PeekLink();
            if (!link || !link->GetStatus(true))
                return nullptr;
            const CLinkStatus& status = link->GetStatusBlock();
            // The trigger and whole-buffer counts come from the status just read, so packets that
            // arrive during the fetch do not raise n.
            const size_t n = id == ECommandId::GetUntilTrigger ? status.packetsToTrigger
                             : id == ECommandId::GetAll        ? status.packetsInBuffer
                                                               : perGet;
            return std::make_shared<SFetchedBatch>(
                CKuvDoc::FetchRecords(*link, context->GetClock(), n, [shared](size_t done, size_t total) {
                    shared->done = done;
                    shared->total = total;
                    return !shared->cancelled;
                }));
        },
        [this, wait, target](std::shared_ptr<SFetchedBatch> batch) {
            // taken in with the result: a document closed meanwhile has what arrived
            if (batch && target) {
                CKuvDoc& core = target->Doc();
                wait->endText = FetchEndText(*batch);
                core.AppendFetched(*batch);
                core.UpdatePacketView();
                // OnTimerTick fetches for the current capture document, so automatic fetching
                // continues in this one.
                m_context->SetCurrentCaptureDoc(&core);
                wait->appended = true;
            }
            wait->ended = true;
            if (wait->loop)
                wait->loop->quit();
        });
    {
        // The block ends the timer and the progress dialog before the message below, so the dialog
        // is not left standing behind the box.
        CWaitProgress progress(m_frame.get(), true);
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, &loop, [&progress, shared] {
            if (!progress(shared->done, shared->total))
                shared->cancelled = true;
        });
        poll.start();
        // The result handler sets ended and quits the loop. IsBusy covers the case that no job is
        // left to deliver a result, for example when Run refused it.
        while (!wait->ended && m_jobs->IsBusy())
            loop.exec();
    }
    m_fetching = false;
    if (wait->appended && !wait->endText.empty())
        ShowMessage(QString::fromStdString(wait->endText), true);
    return true;
}

// Fetches packets one by one until found accepts one. The number waiting is read once at the start
// and bounds the run, so a steady stream of new packets cannot prolong it. With jobs the method
// still returns only at the end, but waits in an event loop of its own.
CKuvApp::EFetchUntil CKuvApp::FetchUntil(CGuiDoc& doc, const std::function<bool(const CLON_Packet&)>& found)
{
    if (m_fetching)
        return EFetchUntil::Busy;
    CKuvDoc& core = doc.Doc();
    if (!m_jobs) {
        CAnalyzerLink* link = core.GetLink();
        if (!link || !link->GetStatus(true))
            return EFetchUntil::NoStatus;
        int n = link->GetStatusBlock().packetsInBuffer;
        m_fetching = true;
        EFetchUntil end = EFetchUntil::NoneLeft;
        // With three packets waiting and a match on the second, two are fetched and the result is
        // Found. Without a match three are fetched and the result is NoneLeft.
        for (; n > 0; --n) {
            core.FetchPackets(1);
            const CLON_Packet* last = core.GetPacketList().GetTail();
            if (!last) {
                end = EFetchUntil::NoPacket;
                break;
            }
            if (found(*last)) {
                end = EFetchUntil::Found;
                break;
            }
        }
        m_fetching = false;
        return end;
    }

    // Each packet is taken in by the job's result, before the next is asked for: a
    // document closed meanwhile has everything that arrived.
    struct SRun {
        QPointer<CGuiDoc> target;
        std::function<bool(const CLON_Packet&)> found;
        std::function<void()> step;
        size_t left = 0;
        size_t done = 0;
        size_t total = 0;
        std::atomic<bool> cancelled{false};
        bool ended = false;
        EFetchUntil end = EFetchUntil::NoStatus;
        QPointer<QEventLoop> loop;
    };
    auto run = std::make_shared<SRun>();
    run->target = &doc;
    run->found = found;
    QEventLoop loop;
    run->loop = &loop;
    const auto finish = [](SRun& r, EFetchUntil end) {
        r.end = end;
        r.ended = true;
        // step holds a reference to the run that contains it. Clearing it breaks this circle,
        // which would otherwise keep both alive.
        r.step = nullptr;
        if (r.loop)
            r.loop->quit();
    };
    CAppContext* context = m_context.get();
    CLinkJobs* jobs = m_jobs.get();
    // One round: test the stop conditions, post a job for one packet, and let its handler append
    // the packet, count it and call step again. With 3 waiting, the first round leaves left at 2
    // and done at 1. As rounds are separate jobs, a cancel takes effect before the next packet is
    // asked for.
    run->step = [run, context, jobs, finish, this] {
        if (!run->target || jobs->IsFinishing() || run->cancelled)
            return finish(*run, EFetchUntil::Cancelled);
        if (run->left == 0)
            return finish(*run, EFetchUntil::NoneLeft);
        const bool posted = jobs->Run<std::shared_ptr<SFetchedBatch>>(
            this,
            [context]() -> std::shared_ptr<SFetchedBatch> {
                CAnalyzerLink* link = context->PeekLink();
                if (!link)
                    return nullptr;
                return std::make_shared<SFetchedBatch>(CKuvDoc::FetchRecords(*link, context->GetClock(), 1));
            },
            [run, finish](std::shared_ptr<SFetchedBatch> batch) {
                if (!run->target)
                    return finish(*run, EFetchUntil::Cancelled);
                CKuvDoc& core = run->target->Doc();
                if (batch)
                    core.AppendFetched(*batch);
                const CLON_Packet* last = core.GetPacketList().GetTail();
                if (!last)
                    return finish(*run, EFetchUntil::NoPacket);
                --run->left;
                ++run->done;
                if (run->found(*last))
                    return finish(*run, EFetchUntil::Found);
                run->step();
            });
        // A refused job brings no result, so the run has to be ended here or the loop would wait
        // for it.
        if (!posted)
            finish(*run, EFetchUntil::Cancelled);
    };
    m_fetching = true;
    const bool posted = jobs->Run<int>(
        this,
        [context]() {
            CAnalyzerLink* link = context->PeekLink();
            // -1 stands for a failed status and ends in NoStatus. 0 is a valid answer, with which
            // step ends at once as NoneLeft.
            return link && link->GetStatus(true) ? int(link->GetStatusBlock().packetsInBuffer) : -1;
        },
        [run, finish](int waiting) {
            if (waiting < 0)
                return finish(*run, EFetchUntil::NoStatus);
            run->left = run->total = static_cast<size_t>(waiting);
            run->step();
        });
    if (posted) {
        CWaitProgress progress(m_frame.get(), true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, &loop, [&progress, run] {
            // The total is 0 until the status has arrived; until then the progress dialog is not
            // called.
            if (run->total > 0 && !progress(run->done, run->total))
                run->cancelled = true;
        });
        poll.start();
        while (!run->ended && jobs->IsBusy())
            loop.exec();
        QApplication::restoreOverrideCursor();
    }
    m_fetching = false;
    // Breaks the circle also when the wait ended without finish; the result is then Cancelled.
    run->step = nullptr;
    return run->ended ? run->end : EFetchUntil::Cancelled;
}

// Shows no progress and, with jobs, returns before the packets are in; m_fetching stays set until
// the handler runs. Nothing happens during another fetch or when no packet is waiting.
void CKuvApp::FetchMore(CGuiDoc& doc, size_t n)
{
    if (m_fetching || n == 0)
        return;
    if (!m_jobs) {
        CKuvDoc& core = doc.Doc();
        CAnalyzerLink* link = core.GetLink();
        if (!link || !link->GetStatus(true) || link->GetStatusBlock().packetsInBuffer == 0)
            return;
        core.FetchPackets(n);
        core.UpdateAllViews(kHintSelectLastPacket);
        return;
    }
    CAppContext* context = m_context.get();
    QPointer<CGuiDoc> target(&doc);
    // Run's answer becomes the flag, so a refused job does not block later fetches.
    m_fetching = m_jobs->Run<std::shared_ptr<SFetchedBatch>>(
        this,
        [context, n]() -> std::shared_ptr<SFetchedBatch> {
            CAnalyzerLink* link = context->PeekLink();
            if (!link || !link->GetStatus(true) || link->GetStatusBlock().packetsInBuffer == 0)
                return nullptr;
            return std::make_shared<SFetchedBatch>(CKuvDoc::FetchRecords(*link, context->GetClock(), n));
        },
        [this, target](std::shared_ptr<SFetchedBatch> batch) {
            m_fetching = false;
            if (!batch || !target)
                return;
            target->Doc().AppendFetched(*batch);
            target->Doc().UpdateAllViews(kHintSelectLastPacket);
        });
}

void CKuvApp::OnTimerTick()
{
    // The tick never waits: while the last tick's work is under way it leaves the
    // analyzer alone and the frame only updates its panes.
    if (m_fetching || m_autoFetchRunning || !m_context)
        return;
    if (!m_jobs) {
        m_fetching = true;
        AutoFetchTick(*m_context);
        m_fetching = false;
        return;
    }
    CKuvDoc* doc = m_context->GetCurrentCaptureDoc();
    // Posted even when automatic fetching is off or there is no document: the job then fetches
    // nothing but still reads the status for the panes.
    PostAutoFetch(doc, m_context->IsAutoFetch() && doc);
}

// One job fetches a batch and reads the status; its handler takes both in. While batches keep
// arriving, the handler posts the next one itself, so fetching is not held to the pace of the
// timer. With fetch false the job reads what the panes need.
void CKuvApp::PostAutoFetch(CKuvDoc* doc, bool fetch)
{
    struct STick {
        bool linked = false;
        SAutoFetchResult result;
        bool paneStatus = false;
        int waiting = 0;
        uint32_t rate = 0;
    };
    CAppContext* context = m_context.get();
    const bool posted = m_jobs->Run<std::shared_ptr<STick>>(
        this,
        [context, fetch]() {
            auto tick = std::make_shared<STick>();
            CAnalyzerLink* link = context->PeekLink();
            if (!link)
                return tick;
            tick->linked = true;
            tick->result = AutoFetchRecords(*link, context->GetClock(), fetch);
            // what the panes show, read as they always read it after the tick
            tick->paneStatus = link->GetStatus(false);
            if (tick->paneStatus) {
                tick->waiting = link->GetStatusBlock().packetsInBuffer;
                tick->rate = link->GetPacketRate();
            }
            return tick;
        },
        [this, doc](std::shared_ptr<STick> tick) {
            // Cleared before anything else, because the call to PostAutoFetch further down sets it
            // again for the next batch; clearing it later would let a tick post a second job
            // beside that one.
            m_autoFetchRunning = false;
            if (!tick->linked)
                return;
            m_tickPanes = {true, tick->paneStatus, tick->waiting, tick->rate};
            if (tick->result.fetched) {
                // The document may have been closed while the batch was on its way; closing
                // takes the batch in first, so a document still listed is the one asked for.
                CKuvDoc* target = nullptr;
                // The captured pointer may be stale, so it is only compared with listed documents
                // and used after a match.
                for (CGuiDoc* d : m_docs)
                    if (&d->Doc() == doc)
                        target = doc;
                const size_t asked = tick->result.batch.packets.size();
                // The next batch at once, asked for before this one is taken in: what
                // arrived while it was fetched waits already. A fetch that finds nothing
                // waits for the next tick.
                const bool more = target && tick->result.batch.end == EFetchEnd::Done && asked > 0 &&
                                  m_context->IsAutoFetch() && m_context->GetCurrentCaptureDoc() == target;
                // a fetch command's exchanges are not interleaved with batches
                if (more && !m_jobs->IsFinishing() && !m_fetching)
                    PostAutoFetch(doc, true);
                if (target) {
                    const std::string ended = FetchEndText(tick->result.batch);
                    target->AppendFetched(tick->result.batch);
                    target->UpdatePacketView();
                    // the timer does not stop for a box: the status bar says it
                    if (!ended.empty() && m_frame)
                        m_frame->statusBar()->showMessage(QString::fromStdString(ended));
                }
            }
            // what the frame does after a tick, now that its work is in
            if (m_frame) {
                m_frame->CheckLinkLoss();
                m_frame->CheckLogFailures();
                m_frame->UpdatePanes();
                m_frame->UpdateCommandUI();
            }
        });
    // If Run refused the job this stays false, and the next tick tries again.
    m_autoFetchRunning = posted;
}

void CKuvApp::StartRecordingWithAutoFetch()
{
    if (!m_frame)
        return;
    m_frame->RouteCommand(ECommandId::NewRecording);
    CCommandUI ui;
    // The state is asked after the recording command, so it reflects what that did. An AutoGet
    // that is already checked is left alone.
    if (OnUpdateAppCommand(ECommandId::AutoGet, ui) && ui.enabled && !ui.checked)
        OnAppCommand(ECommandId::AutoGet);
    m_frame->UpdateCommandUI();
}

void CKuvApp::OnAppAbout()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CAppContext* context = m_context.get();
    const std::function<std::string()> identify = [context]() -> std::string {
        CAnalyzerLink* link = context ? context->PeekLink() : nullptr;
        return link ? link->Identify() : std::string();
    };
    // the identification on the link thread; the window paints while it waits
    CLinkJobs* jobs = m_jobs.get();
    // With jobs the identification runs on the link thread and is waited for; without them the
    // link is asked directly. A missing link gives a default string. The wait cursor covers the
    // building of the dialog and is restored before it opens.
    CAboutDlg about(
        jobs ? std::function<std::string()>([jobs, identify] { return jobs->RunWaiting<std::string>(identify); })
             : std::function<std::string()>([context]() -> std::string {
                   CAnalyzerLink* link = context ? context->GetLink() : nullptr;
                   return link ? link->Identify() : std::string();
               }),
        m_frame.get());
    QApplication::restoreOverrideCursor();
    ExecDialog(about);
    if (m_frame)
        m_frame->UpdateCommandUI();
}

// False means that there is no link or that it is not a serial one; true says that Reopen was
// called, not that the device answered. Events are handled during the wait, so a caller has to
// block repeated calls itself, as OnOptions does by disabling its dialog.
bool CKuvApp::ReopenSerialLink()
{
    CAppContext* context = m_context.get();
    const std::function<bool()> reopen = [context] {
        CAnalyzerLink* link = context->PeekLink();
        if (!link || link->GetDeviceKind() != EDeviceKind::Serial)
            return false;
        link->Reopen();
        return true;
    };
    if (!m_jobs)
        return reopen();
    // on the link thread, behind what runs there; the windows paint meanwhile
    return m_jobs->RunWaiting<bool>(reopen);
}

// Fills the pages from the profile, keeps the old values and, after OK, writes just what differs.
// The connection page can be missing, so its fields are touched only behind a null test.
void CKuvApp::OnOptions(CGuiDoc& doc)
{
    // the device kind as published: no wait for a job that runs
    const SLinkState linkState = CurrentLinkState();
    const bool serial = linkState.present && linkState.kind == EDeviceKind::Serial;
    COptionsDlg dialog(serial, m_frame.get());

    COptionsPage1* logPage = dialog.LogFilePage();
    logPage->m_directory = QString::fromStdString(m_profile->GetString(profile_keys::kLogFile, ""));
    logPage->m_active = m_profile->GetInt(profile_keys::kLogFileActive, 0) != 0;
    const QString oldDirectory = logPage->m_directory;
    const bool oldActive = logPage->m_active;

    CConnectOptDlg* connPage = dialog.ConnectionPage();
    const int oldCom = m_profile->GetInt(profile_keys::kCom, 1);
    QStringList oldPaths;
    if (connPage) {
        connPage->m_comPort = oldCom;
        for (int n = 1; n <= CConnectOptDlg::kPorts; ++n)
            oldPaths << QString::fromStdString(m_profile->GetString(profile_keys::PortKey(n), ""));
        connPage->m_portPaths = oldPaths;
        if (m_simulatorRun && m_sim)
            connPage->m_note = QString("This run works with the simulator on %1; the port chosen here is used "
                                       "from the next start without the simulator.")
                                   .arg(m_sim->PtyPath());
        // The callback refers to local variables of this method, which works because the dialog
        // that calls it is local too.
        connPage->m_testConnection = [this, &oldPaths, &dialog](int com, const QStringList& paths) {
            // Written at once: it stays even when the dialog is cancelled.
            m_profile->SetInt(profile_keys::kCom, com);
            for (int n = 0; n < paths.size() && n < oldPaths.size(); ++n) {
                if (paths[n] != oldPaths[n]) {
                    m_profile->SetString(profile_keys::PortKey(n + 1), paths[n].toStdString());
                    // The old value follows the write, so OK does not take a path already stored
                    // by the test for a new change.
                    oldPaths[n] = paths[n];
                }
            }
            // the dialog waits greyed, painting, and takes no second test meanwhile
            if (!dialog.isEnabled())
                return;
            dialog.setEnabled(false);
            const bool reopened = ReopenSerialLink();
            dialog.setEnabled(true);
            if (reopened)
                OnAppAbout();
        };
    }

    dialog.SelectPage(doc.m_optionsPage);
    const int result = ExecDialog(dialog);
    // Remembered after Cancel as well.
    doc.m_optionsPage = dialog.GetSelectedPage();
    if (result == QDialog::Accepted) {
        if (logPage->m_directory != oldDirectory || logPage->m_active != oldActive) {
            m_profile->SetString(profile_keys::kLogFile, logPage->m_directory.toStdString());
            m_profile->SetInt(profile_keys::kLogFileActive, logPage->m_active ? 1 : 0);
            // A running log is restarted once the new settings are in the profile; a log that is
            // not running is not started by this.
            if (doc.Doc().GetLogWriter()) {
                doc.Doc().StopLog();
                doc.Doc().StartLog();
            }
        }
        if (connPage) {
            bool reopen = false;
            if (connPage->m_comPort != oldCom) {
                m_profile->SetInt(profile_keys::kCom, connPage->m_comPort);
                reopen = true;
            }
            for (int n = 0; n < connPage->m_portPaths.size() && n < oldPaths.size(); ++n) {
                if (connPage->m_portPaths[n] != oldPaths[n]) {
                    m_profile->SetString(profile_keys::PortKey(n + 1), connPage->m_portPaths[n].toStdString());
                    // List index 0 belongs to port 1. With port 2 selected, a new path at index 1
                    // reopens the link, while one at index 0 is merely stored.
                    if (n + 1 == connPage->m_comPort)
                        reopen = true;
                }
            }
            // Deferred to the end, so a changed port and a changed path together cause a single
            // reopen, after both are stored.
            if (reopen)
                ReopenSerialLink();
        }
    }
}
