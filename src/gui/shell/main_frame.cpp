/*
 * Builds the main window and leads commands through it. One table of actions feeds the menus, tool
 * bars and shortcuts; a triggered action goes to RouteCommand, which offers it to the active view,
 * its document, the frame and the application in turn, and QueryCommand asks in the same order for
 * the state to show. The active child window decides which of two menu sets is visible. Once
 * StartUp has started the timer, each tick looks for a lost link and failed logs and refreshes
 * panes and commands. While a nested link wait is under way, commands and closing are put off
 * through CLinkJobs.
 */
#include "gui/shell/main_frame.h"

#include "core/app/app_context.h"
#include "core/app/session_panes.h"
#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"
#include "gui/interchange/interchange_commands.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/icons.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/link_jobs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>

namespace {

// Menu and tool-bar entries that are no command.
constexpr ECommandId kSeparator = static_cast<ECommandId>(0);
// Placeholders that AddItems expands in place. The fill helper of the tool bars knows only
// kSeparator, so these two belong in menu lists.
constexpr ECommandId kRecentFiles = static_cast<ECommandId>(-1);
constexpr ECommandId kToolbarsMenu = static_cast<ECommandId>(-2);
// The data of the recent-file entries: kRecentFileFirst + n.
constexpr int kRecentFileFirst = 57616;

}  // namespace

CMainFrame::CMainFrame(CKuvApp& app) : m_app(app)
{
    setWindowTitle("Quintar Analyzer");
    setObjectName("CMainFrame");
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName("mdiArea");
    m_mdi->setBackground(QColor(128, 128, 128));
    m_mdi->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    // a child window larger than the area, or moved past its edge, stays reachable
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    // The order matters: menus and tool bars place the actions made first, and
    // OnActiveFrameChanged further down needs both menu sets.
    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreateStatusBar();

    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        // An activated packet window clears its document's current node.
        auto* frame = qobject_cast<CMyChildWnd*>(window);
        if (frame && frame->Kind() == EWindowKind::Packets && frame->Document())
            frame->Document()->Doc().SetCurrentNode(nullptr);
        OnActiveFrameChanged();
    });
    m_timer.setInterval(kTimerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
    // Called once by hand, since no window has been activated yet: it hides the document menus and
    // gives the actions their first enabled states.
    OnActiveFrameChanged();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().size() * 0.85);
    else
        resize(1200, 800);
}

CMainFrame::~CMainFrame()
{
    m_timer.stop();
    // The child windows go with the MDI area; their activation changes are no longer ours.
    disconnect(m_mdi, nullptr, this, nullptr);
}

void CMainFrame::CreateActions()
{
    for (const SCommandRow& row : CommandRows()) {
        if (row.scope == ECommandScope::Object)
            continue;  // the object browser's context menus make their own
        QAction* action = CreateCommandAction(row, this);
        const ECommandId id = row.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // Given while another command waits for the analyzer, it runs after that one,
            // as it did when the wait held the whole window.
            if (CLinkJobs* jobs = m_app.LinkJobs(); jobs && jobs->IsWaiting()) {
                // The frame may be gone when the put-off call runs, hence the QPointer.
                // RouteCommand looks for its target only then, so the command goes to the window
                // active at that time, not to the one active when it was given.
                jobs->AfterWaits([frame = QPointer<CMainFrame>(this), id] {
                    if (frame) {
                        frame->RouteCommand(id);
                        frame->UpdateCommandUI();
                    }
                });
                return;
            }
            RouteCommand(id);
            UpdateCommandUI();
        });
        // Accelerators work in every window of the frame, whichever menu is shown.
        addAction(action);
        // The key is the plain number of the command; UpdateCommandUI casts it back to an
        // ECommandId to query the state.
        m_actions.insert(CommandNumber(id), action);
    }
}

// Puts the menu on the bar and into one of two sets. OnActiveFrameChanged shows one set and hides
// the other, which is why titles such as File are added twice. Opening the menu refreshes the
// command states first, so they are not as old as the last tick.
QMenu* CMainFrame::AddMenu(const QString& title, bool documentMenu)
{
    QMenu* menu = menuBar()->addMenu(title);
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    (documentMenu ? m_withDocMenus : m_noDocMenus).append(menu);
    return menu;
}

// Fills a menu in the order of ids. The placeholders are tested before the lookup, and an id for
// which Action gives nothing is left out without a message.
void CMainFrame::AddItems(QMenu* menu, std::initializer_list<ECommandId> ids)
{
    for (ECommandId id : ids) {
        if (id == kSeparator) {
            menu->addSeparator();
        } else if (id == kRecentFiles) {
            AddRecentFiles(menu);
        } else if (id == kToolbarsMenu) {
            QMenu* bars = menu->addMenu("&Toolbars");
            connect(bars, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
            bars->addAction(Action(ECommandId::ViewToolbar));
            bars->addAction(Action(ECommandId::ViewAnalyzerBar));
        } else if (QAction* action = Action(id)) {
            menu->addAction(action);
        }
    }
}

void CMainFrame::AddRecentFiles(QMenu* menu)
{
    // A marker: the recent-file entries are put after it whenever the menu opens.
    QAction* marker = menu->addSeparator();
    marker->setObjectName("recentFiles");
    // RebuildRecentFiles goes through this list and finds the place in each menu by the marker's
    // object name, so the name set here and the one compared there must stay the same.
    m_fileMenus.append(menu);
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::RebuildRecentFiles);
}

void CMainFrame::CreateMenus()
{
    using enum ECommandId;
    // Menu 2: no document window.
    AddItems(AddMenu("&File", false),
             {FileNew, FileOpen, ImportPcap, kSeparator, FilePrintSetup, kRecentFiles, kSeparator, AppExit});
    AddItems(AddMenu("&View", false), {kToolbarsMenu, ViewStatusBar});
    AddItems(AddMenu("&Info", false), {AppAbout});

    // Menu 3: a packet, node or report window is active.
    AddItems(AddMenu("&File", true),
             {FileNew, FileOpen, FileClose, FileSave, FileSaveAs, SaveAsText, ImportPcap, ExportPcap, kSeparator,
              FilePrint, FilePrintSetup, FilePrintPreview, PrintToTextfile, kRecentFiles, kSeparator, AppExit});
    AddItems(AddMenu("&Edit", true), {Find, FindNext});
    AddItems(AddMenu("&Window", true),
             {WindowPackets, WindowNodes, WindowNodeText, WindowReport, WindowBrowser, WindowTransactions, WindowTrends,
              WindowStatistics, kSeparator, kToolbarsMenu, ViewStatusBar});
    AddItems(AddMenu("&View", true),
             {ShowAddress, ShowData, ShowHex, kSeparator, DeletePackets, kSeparator, NextPage, PrevPage, ShowTrigger,
              ShowSelection, FollowPackets, kSeparator, ConsistencyReport, ClearReport});
    AddItems(AddMenu("&Analyzer", true),
             {Get100, GetAll, GetUntilTrigger, GetUntilFind, AutoGet, kSeparator, StartRecording, NewRecording,
              StopRecording, TransactionAnalysis, kSeparator, Reconnect, kSeparator, ScanNetwork, kSeparator,
              AnalyzerNode, kSeparator, Options});
    AddItems(AddMenu("&Filter", true), {ActivateFilters, DeactivateFilters, kSeparator, FilterGroup, NewNvFilter,
                                        NewAddressFilter, ModifyFilter, DeleteFilter, kSeparator, Filters});
    AddItems(AddMenu("&Info", true), {NodeInfo, NvBrowser, DomainList, Technical, kSeparator, AppAbout});
}

QList<QMenu*> CMainFrame::TopMenus() const
{
    return m_docMenus ? m_withDocMenus : m_noDocMenus;
}

// Replaces the entries in all file menus, not just in the one about to open, because they share
// one list of actions. Deleting a QAction also takes it out of its menu, so the old entries are
// gone before the new ones go in. For two files the texts begin with "&1" and "&2", and the data
// are 57616 and 57617.
void CMainFrame::RebuildRecentFiles()
{
    for (QAction* a : m_recentActions)
        delete a;
    m_recentActions.clear();
    const QStringList files = m_app.RecentFiles();
    for (QMenu* menu : m_fileMenus) {
        QAction* marker = nullptr;
        const auto actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i) {
            if (actions[i]->objectName() == "recentFiles") {
                marker = actions[i];
                // The entries go in front of the separator that follows the marker.
                QAction* before = i + 1 < actions.size() ? actions[i + 1] : nullptr;
                // With no recent files the marker is hidden, so that just the separator after it
                // divides the menu.
                marker->setVisible(!files.isEmpty());
                for (int n = 0; n < files.size(); ++n) {
                    auto* entry =
                        new QAction(QString("&%1 %2").arg(n + 1).arg(QDir::toNativeSeparators(files[n])), menu);
                    entry->setData(kRecentFileFirst + n);
                    // Copied into the lambda, because the list it comes from ends with this call
                    // while the entry stays in the menu.
                    const QString path = files[n];
                    connect(entry, &QAction::triggered, this, [this, path] {
                        m_app.OpenDocumentFile(path);
                        UpdateCommandUI();
                    });
                    menu->insertAction(before, entry);
                    m_recentActions.append(entry);
                }
                break;
            }
        }
    }
}

void CMainFrame::CreateToolBars()
{
    using enum ECommandId;
    m_standardBar = addToolBar("Standard");
    m_standardBar->setObjectName("StandardBar");
    m_analyzerBar = addToolBar("Analyzer");
    m_analyzerBar->setObjectName("AnalyzerBar");
    for (QToolBar* bar : {m_standardBar, m_analyzerBar}) {
        bar->setIconSize(QSize(16, 16));
        bar->setAllowedAreas(Qt::AllToolBarAreas);
    }
    const auto fill = [this](QToolBar* bar, std::initializer_list<ECommandId> ids) {
        for (ECommandId id : ids) {
            if (id == kSeparator)
                bar->addSeparator();
            else
                bar->addAction(Action(id));
        }
    };
    fill(m_standardBar, {FileNew, FileOpen, FileSave, kSeparator, EditCut, EditCopy, EditPaste, kSeparator, FilePrint,
                         kSeparator, AppAbout});
    fill(m_analyzerBar, {NewRecording, StopRecording, kSeparator, DeletePackets, AutoGet, Get100, GetUntilTrigger,
                         kSeparator, NextPage, PrevPage, ShowTrigger, FollowPackets, kSeparator, ActivateFilters,
                         DeactivateFilters, kSeparator, ScanNetwork, kSeparator, WindowTransactions});
}

// Builds three panes of fixed minimum width and, in front of them, five labels that stay hidden
// until there is something to tell. Each insert index equals the number of labels already
// inserted, so the labels stand in the order of their creation; a new one in between shifts the
// indexes after it.
void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    const int widths[3] = {70, 130, 150};
    for (int i = 0; i < 3; ++i) {
        m_panes[i] = new QLabel(bar);
        m_panes[i]->setObjectName(QString("pane%1").arg(i + 1));
        m_panes[i]->setMinimumWidth(widths[i]);
        m_panes[i]->setFrameShape(QFrame::StyledPanel);
        m_panes[i]->setFrameShadow(QFrame::Sunken);
        m_panes[i]->setContentsMargins(4, 0, 4, 0);
        bar->addPermanentWidget(m_panes[i]);
    }
    m_logPane = new QLabel("Packet log failed", bar);
    m_logPane->setObjectName("logFailurePane");
    m_logPane->setStyleSheet("color: #b00000;");
    m_logPane->setContentsMargins(4, 0, 4, 0);
    m_logPane->hide();
    bar->insertPermanentWidget(0, m_logPane);
    m_droppedPane = new QLabel(bar);
    m_droppedPane->setObjectName("droppedPane");
    m_droppedPane->setToolTip("Records fetched from the analyzer that could not be read as packets");
    m_droppedPane->setContentsMargins(4, 0, 4, 0);
    m_droppedPane->hide();
    bar->insertPermanentWidget(1, m_droppedPane);
    m_filtersPane = new QLabel(bar);
    m_filtersPane->setObjectName("analyzerFiltersPane");
    m_filtersPane->setToolTip("The filter table the analyzer applies while it records, and the document it came from");
    m_filtersPane->setContentsMargins(4, 0, 4, 0);
    m_filtersPane->hide();
    bar->insertPermanentWidget(2, m_filtersPane);
    m_triggerPane = new QLabel(bar);
    m_triggerPane->setObjectName("triggerPane");
    m_triggerPane->setStyleSheet("color: #a000a0;");
    m_triggerPane->setContentsMargins(4, 0, 4, 0);
    m_triggerPane->hide();
    bar->insertPermanentWidget(3, m_triggerPane);
    m_linkPane = new QLabel("Not connected", bar);
    m_linkPane->setObjectName("linkPane");
    m_linkPane->setStyleSheet("color: white; background-color: #c00000; font-weight: bold;");
    m_linkPane->setContentsMargins(6, 0, 6, 0);
    m_linkPane->hide();
    bar->insertPermanentWidget(4, m_linkPane);
    bar->showMessage("Ready");
    // When a message is cleared or times out, the text becomes empty and Ready takes its place.
    // That showMessage emits messageChanged again, but with a text that is not empty, so it ends
    // there.
    connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& text) {
        if (text.isEmpty())
            bar->showMessage("Ready");
    });
    // Comes last because UpdatePanes writes to the labels without checking that they exist.
    UpdatePanes();
}

// Counts from 1 like the object names pane1 to pane3: Pane(1) gives m_panes[0], while 0 or 4 gives
// nullptr.
QLabel* CMainFrame::Pane(int index) const
{
    return index >= 1 && index <= 3 ? m_panes[index - 1] : nullptr;
}

void CMainFrame::SetPrompt(const QString& text)
{
    statusBar()->showMessage(text.isEmpty() ? QString("Ready") : text);
}

// Null when no child window is active, or when the active one is no CMyChildWnd. ActiveDocument
// and ActiveView pass that null on, so their callers have to test for it.
CMyChildWnd* CMainFrame::ActiveFrame() const
{
    return qobject_cast<CMyChildWnd*>(m_mdi->activeSubWindow());
}

CGuiDoc* CMainFrame::ActiveDocument() const
{
    CMyChildWnd* frame = ActiveFrame();
    return frame ? frame->Document() : nullptr;
}

QWidget* CMainFrame::ActiveView() const
{
    CMyChildWnd* frame = ActiveFrame();
    return frame ? frame->widget() : nullptr;
}

// Brings menus, title and command states in line with the active child window. It runs on
// activation, but also when a document changes its title, so it must do no harm when the window is
// still the same. m_docMenus keeps the choice for TopMenus.
void CMainFrame::OnActiveFrameChanged()
{
    const bool docMenus = ActiveFrame() != nullptr;
    m_docMenus = docMenus;
    for (QMenu* m : m_noDocMenus)
        m->menuAction()->setVisible(!docMenus);
    for (QMenu* m : m_withDocMenus)
        m->menuAction()->setVisible(docMenus);
    CGuiDoc* doc = ActiveDocument();
    setWindowTitle(doc ? QString("Quintar Analyzer - %1").arg(doc->Title()) : QString("Quintar Analyzer"));
    UpdateCommandUI();
}

// Starts the ticks. The constructor only sets up the timer, so until this is called no link loss
// or log failure is noticed and the panes are not refreshed on their own.
void CMainFrame::StartUp()
{
    if (QMdiSubWindow* active = m_mdi->activeSubWindow())
        active->showMaximized();
    m_timer.start();
    // The timer is inactive here only if it could not be started; the beep is the sole sign of it.
    if (!m_timer.isActive())
        QApplication::beep();
}

void CMainFrame::OnTimer()
{
    // The application's own tick goes first, so that the checks, the panes and the command states
    // below reflect what it changed.
    m_app.OnTimerTick();
    CheckLinkLoss();
    CheckLogFailures();
    UpdatePanes();
    UpdateCommandUI();
}

QMessageBox* CMainFrame::LogFailureBox() const
{
    return m_logBox.data();
}

QMessageBox* CMainFrame::LinkLossBox() const
{
    return m_linkBox.data();
}

// Tells the operator of a lost link when the poll reports one, and does nothing otherwise. The box
// is shown without blocking, so ticks and commands go on behind it. Closing it deletes it and
// empties the guarded pointer m_linkBox; the next loss then makes a new box, while a box still
// open just gets the new text.
void CMainFrame::CheckLinkLoss()
{
    const std::optional<SLinkLoss> loss =
        m_app.Context().GetLinkWatch().Poll(m_app.Context(), m_app.CurrentLinkState());
    if (!loss)
        return;
    const CKuvDoc* capture = m_app.Context().GetCurrentCaptureDoc();
    // Without a capture document the count is 0, and the message still reads as a full sentence.
    const size_t kept = capture ? capture->GetPacketList().GetCount() : 0;
    if (!m_linkBox) {
        m_linkBox = new QMessageBox(QMessageBox::Warning, "Quintar Analyzer", QString(), QMessageBox::Ok, this);
        m_linkBox->setObjectName("linkLossBox");
        m_linkBox->setWindowModality(Qt::NonModal);
        m_linkBox->setAttribute(Qt::WA_DeleteOnClose);
        // seen at once, but the operator's window keeps the focus
        m_linkBox->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    m_linkBox->setText(QString::fromStdString(loss->Message()));
    // For 120 packets and a loss while recording this gives "The 120 packets fetched so far are
    // kept. Analyzer > Reconnect connects again and goes on recording."
    m_linkBox->setInformativeText(
        QString("The %1 packets fetched so far are kept. Analyzer > Reconnect connects again%2.")
            .arg(kept)
            .arg(loss->wasRecording ? " and goes on recording" : ""));
    m_linkBox->show();
    SetPrompt(QString::fromStdString(loss->Message()));
}

// Keeps two things apart: standing collects the failures present now and drives the pane, while
// news holds a failure its document has not been told about yet and opens the box. A failure that
// lasts for many ticks therefore stays in the pane but raises the box once.
void CMainFrame::CheckLogFailures()
{
    QStringList standing;
    QString news;
    for (CGuiDoc* doc : m_app.Documents()) {
        const QString failure = QString::fromStdString(doc->Doc().GetLogFailure());
        if (!failure.isEmpty())
            standing << failure;
        // The remembered text also changes when a failure goes away. It is then empty, so the same
        // failure is news again if it comes back. When two documents fail in one tick, the box
        // names the later one and the pane's tooltip lists both.
        if (failure != doc->m_toldLogFailure) {
            doc->m_toldLogFailure = failure;
            if (!failure.isEmpty())
                news = failure;
        }
    }
    m_logPane->setVisible(!standing.isEmpty());
    m_logPane->setToolTip(standing.join('\n'));
    if (news.isEmpty())
        return;
    // One box at a time: a newer failure replaces the text of a box still shown.
    if (!m_logBox) {
        m_logBox = new QMessageBox(QMessageBox::Warning, "Quintar Analyzer", QString(), QMessageBox::Ok, this);
        m_logBox->setObjectName("logFailureBox");
        m_logBox->setWindowModality(Qt::NonModal);
        m_logBox->setAttribute(Qt::WA_DeleteOnClose);
        // seen at once, but the operator's window keeps the focus
        m_logBox->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    m_logBox->setText(QString("The packet log failed:\n%1").arg(news));
    m_logBox->setInformativeText("The recording goes on; packets fetched while the log fails are missing from it.");
    m_logBox->show();
}

// Refreshes the panes from cached values where it can. Runs on each tick and once at the end of
// CreateStatusBar, when no tick has happened yet.
void CMainFrame::UpdatePanes()
{
    int waiting = 0;
    QString rate;
    const CKuvApp::STickPanes& tick = m_app.TickPanes();
    bool ok = false;
    // With a tick's reading known, or while BusyLinkState gives a state, the link is not read
    // here, since a job may be using it on the other thread. If that reading was not ok, the count
    // stays 0 and the rate stays blank. Only in the remaining case is the link asked directly.
    if (tick.known || m_app.BusyLinkState()) {
        // what the last tick read on the link thread
        if (tick.statusOk) {
            waiting = tick.waiting;
            // A rate of zero leaves the pane blank instead of showing a 0.
            if (tick.rate != 0)
                rate = QString::asprintf("Packets / s: %u", tick.rate);
        }
    } else if (CAnalyzerLink* link = m_app.Context().GetLink(); link && m_app.IdleLinkStatus(*link, ok) && ok) {
        waiting = link->GetStatusBlock().packetsInBuffer;
        const uint32_t r = link->GetPacketRate();
        if (r != 0)
            rate = QString::asprintf("Packets / s: %u", r);
    }
    m_panes[0]->setText(QString());
    const CKuvDoc* capture = m_app.Context().GetCurrentCaptureDoc();
    const size_t dropped = capture ? capture->GetDroppedRecords() : 0;
    m_droppedPane->setText(QString("Dropped: %1").arg(dropped));
    m_droppedPane->setVisible(dropped > 0);
    m_panes[1]->setText(QString::asprintf("Packets in Buffer: %d", waiting));
    m_panes[2]->setText(rate);

    const SLinkState linkState = m_app.CurrentLinkState();
    m_linkPane->setVisible(CLinkWatch::IsNotConnected(linkState));
    if (const auto& loss = m_app.Context().GetLinkWatch().GetLoss())
        m_linkPane->setToolTip(QString::fromStdString(loss->Message()));
    else
        m_linkPane->setToolTip("The analyzer does not answer; Analyzer > Reconnect connects again");
    const CGuiDoc* active = ActiveDocument();
    // An empty text means there is nothing to tell, so the pane is hidden and takes no room in the
    // bar.
    const auto show = [](QLabel* pane, const std::string& text) {
        pane->setText(QString::fromStdString(text));
        pane->setVisible(!text.empty());
    };
    show(m_filtersPane, AnalyzerFiltersPaneText(m_app.Context(), linkState, active ? &active->Doc() : nullptr));
    show(m_triggerPane, TriggerPaneText(m_app.Context(), linkState));
}

// Offers the command to the active view, its document, the frame and the application; the first
// that takes it ends the search. The result tells whether somebody took the command, not whether
// it did anything.
bool CMainFrame::RouteCommand(ECommandId id)
{
    if (auto* target = dynamic_cast<CCommandTarget*>(ActiveView())) {
        CCommandUI ui;
        // A view that knows the command but has it disabled still ends the search. The command is
        // then dropped and does not fall through to the document, which could otherwise run
        // something the view has ruled out.
        if (target->OnUpdateCommand(id, ui)) {
            if (ui.enabled)
                target->OnCommand(id);
            return true;
        }
    }
    if (CGuiDoc* doc = ActiveDocument()) {
        if (m_app.OnDocumentCommand(*doc, id))
            return true;
    }
    if (OnFrameCommand(id))
        return true;
    return m_app.OnAppCommand(id);
}

// Asks in the same order as RouteCommand, so the state shown comes from the handler that would run
// the command. A change to one order has to be made in the other as well.
CCommandUI CMainFrame::QueryCommand(ECommandId id)
{
    CCommandUI ui;
    if (auto* target = dynamic_cast<CCommandTarget*>(ActiveView())) {
        if (target->OnUpdateCommand(id, ui))
            return ui;
    }
    if (CGuiDoc* doc = ActiveDocument()) {
        if (m_app.OnUpdateDocumentCommand(*doc, id, ui))
            return ui;
    }
    if (OnUpdateFrameCommand(id, ui))
        return ui;
    if (m_app.OnUpdateAppCommand(id, ui))
        return ui;
    // A fresh value, not ui, because ui has been handed to several handlers by now and one that
    // declined may have written to it.
    return CCommandUI{};
}

// Copies the state of each command into its action, which updates menus and tool bars together.
// setChecked does not emit triggered, so a refresh cannot start a command.
void CMainFrame::UpdateCommandUI()
{
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        const CCommandUI ui = QueryCommand(static_cast<ECommandId>(it.key()));
        it.value()->setEnabled(ui.enabled);
        if (it.value()->isCheckable())
            it.value()->setChecked(ui.checked);
    }
}

// Returns true when the command belongs to the frame, even if no window could be shown for it.
// False lets RouteCommand go on to the application.
bool CMainFrame::OnFrameCommand(ECommandId id)
{
    if (RunInterchangeCommand(*this, id))
        return true;
    switch (id) {
    case ECommandId::WindowPackets: ShowWindowOfKind(EWindowKind::Packets); return true;
    case ECommandId::WindowNodes: ShowWindowOfKind(EWindowKind::NodeList); return true;
    case ECommandId::WindowNodeText: ShowWindowOfKind(EWindowKind::NodeView); return true;
    case ECommandId::WindowReport: ShowWindowOfKind(EWindowKind::Report); return true;
    case ECommandId::WindowBrowser: ShowWindowOfKind(EWindowKind::Browser); return true;
    case ECommandId::WindowTransactions: ShowWindowOfKind(EWindowKind::Transactions); return true;
    case ECommandId::WindowTrends: ShowWindowOfKind(EWindowKind::Trends); return true;
    // isHidden tells about the bar's own state, while isVisible is also false whenever the main
    // window is not shown. Passing it to setVisible flips the bar: hidden becomes shown and the
    // reverse. The check marks in OnUpdateFrameCommand use the same test.
    case ECommandId::ViewAnalyzerBar: m_analyzerBar->setVisible(m_analyzerBar->isHidden()); return true;
    case ECommandId::ViewToolbar: m_standardBar->setVisible(m_standardBar->isHidden()); return true;
    case ECommandId::ViewStatusBar: statusBar()->setVisible(statusBar()->isHidden()); return true;
    case ECommandId::NextPane:
    case ECommandId::PrevPane: MovePane(id == ECommandId::NextPane ? 1 : -1); return true;
    default: return false;
    }
}

void CMainFrame::MovePane(int step)
{
    // A window split into panes (the object browser) moves the focus between its panes;
    // otherwise the next or previous child window becomes active.
    if (auto* split = qobject_cast<QSplitter*>(ActiveView()); split && split->count() > 1) {
        // Stays 0 when the focus is in none of the panes, so a step forward then goes to the
        // second pane. A widget deep inside a pane counts for that pane through isAncestorOf.
        int at = 0;
        for (int i = 0; i < split->count(); ++i)
            if (QWidget* focus = split->window()->focusWidget();
                focus && (focus == split->widget(i) || split->widget(i)->isAncestorOf(focus)))
                at = i;
        const int n = split->count();
        // The double remainder wraps at both ends, as % keeps the sign in C++. With three panes, a
        // step of -1 from pane 0 gives -1, then 2; a step of 1 from pane 2 gives 3, then 0.
        split->widget(((at + step) % n + n) % n)->setFocus(Qt::TabFocusReason);
        return;
    }
    if (step > 0)
        m_mdi->activateNextSubWindow();
    else
        m_mdi->activatePreviousSubWindow();
    // Asked for again, since the active window has changed by now; the keyboard focus follows into
    // its view.
    if (QWidget* view = ActiveView())
        view->setFocus(Qt::TabFocusReason);
}

// The result tells whether the frame knows the command, and ui tells whether it can be given now.
// A command handled in OnFrameCommand needs its case here too; without one, QueryCommand passes
// the question on to the application, which may not know it.
bool CMainFrame::OnUpdateFrameCommand(ECommandId id, CCommandUI& ui)
{
    bool interchangeEnabled = false;
    if (IsInterchangeCommandEnabled(*this, id, interchangeEnabled)) {
        ui.enabled = interchangeEnabled;
        return true;
    }
    const auto windowCommand = [&](EWindowKind kind) {
        const CDocTemplate* t = m_app.Template(kind);
        // A window command needs an active document to show and a template that is present and
        // available. The lambda returns true even when disabled, so that the query ends here.
        ui.enabled = ActiveDocument() != nullptr && t && t->IsAvailable();
        return true;
    };
    switch (id) {
    case ECommandId::WindowPackets: return windowCommand(EWindowKind::Packets);
    case ECommandId::WindowNodes: return windowCommand(EWindowKind::NodeList);
    case ECommandId::WindowNodeText: return windowCommand(EWindowKind::NodeView);
    case ECommandId::WindowReport: return windowCommand(EWindowKind::Report);
    case ECommandId::WindowBrowser: return windowCommand(EWindowKind::Browser);
    case ECommandId::WindowTransactions: return windowCommand(EWindowKind::Transactions);
    case ECommandId::WindowTrends: return windowCommand(EWindowKind::Trends);
    case ECommandId::ViewAnalyzerBar:
        ui.enabled = true;
        ui.checked = !m_analyzerBar->isHidden();
        return true;
    case ECommandId::ViewToolbar:
        ui.enabled = true;
        ui.checked = !m_standardBar->isHidden();
        return true;
    case ECommandId::ViewStatusBar:
        ui.enabled = true;
        ui.checked = !statusBar()->isHidden();
        return true;
    case ECommandId::NextPane:
    case ECommandId::PrevPane: ui.enabled = ActiveFrame() != nullptr; return true;
    default: return false;
    }
}

// Goes to the document's first window of this kind and makes one only if there is none. Returns
// nullptr without an active document, or when CreateFrame has no usable template or view.
CMyChildWnd* CMainFrame::ShowWindowOfKind(EWindowKind kind)
{
    CGuiDoc* doc = ActiveDocument();
    if (!doc)
        return nullptr;
    for (CMyChildWnd* frame : doc->Frames()) {
        if (frame->Kind() == kind) {
            m_mdi->setActiveSubWindow(frame);
            return frame;
        }
    }
    return CreateFrame(*doc, kind);
}

// Triggers an entry of the Window menu by its text, ignoring case and the & marks, so "trends"
// would find "&Trends". False means no such entry or a disabled one. True means triggered, not
// finished: during a nested link wait the action only puts its command off.
bool CMainFrame::ShowWindowNamed(const QString& name)
{
    // The loop below trusts isEnabled, which would otherwise be as old as the last refresh.
    UpdateCommandUI();
    for (QMenu* menu : m_withDocMenus) {
        // Compared with the & as given in CreateMenus; a new title there must be repeated here, or
        // no entry is found.
        if (menu->title() != "&Window")
            continue;
        for (QAction* a : menu->actions()) {
            if (a->menu() || a->isSeparator() || QString(a->text()).remove('&').compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (!a->isEnabled())
                return false;
            a->trigger();
            return true;
        }
    }
    return false;
}

CMyChildWnd* CMainFrame::CreateFrame(CGuiDoc& doc, EWindowKind kind)
{
    const CDocTemplate* t = m_app.Template(kind);
    if (!t || !t->IsAvailable())
        return nullptr;
    // The view is made before the frame, so a view that cannot be made leaves no empty window
    // behind.
    QWidget* view = t->createView(doc, *this);
    if (!view)
        return nullptr;
    auto* frame = new CMyChildWnd(&doc, kind, t->windowName);
    frame->setWidget(view);
    connect(&doc, &CGuiDoc::titleChanged, this, &CMainFrame::OnActiveFrameChanged);
    AddChildFrame(frame);
    view->setFocus();
    OnActiveFrameChanged();
    return frame;
}

void CMainFrame::AddChildFrame(CMyChildWnd* frame)
{
    const char* icon = frame->Kind() == EWindowKind::Packets      ? "get100"
                       : frame->Kind() == EWindowKind::Statistics ? "stats"
                                                                  : "scan";
    frame->setWindowIcon(CommandIcon(icon));
    connect(frame, &CMyChildWnd::closing, &m_app, &CKuvApp::OnFrameClosing);
    // Maximised like the active window, or like the first window of the run when it is
    // the only one.
    QMdiSubWindow* active = m_mdi->activeSubWindow();
    // Read before the window is added, as the list is not empty afterwards. If windows exist but
    // none is active, the new one is not maximised.
    const bool maximize = active ? active->isMaximized() : m_mdi->subWindowList().isEmpty();
    m_mdi->addSubWindow(frame);
    if (maximize)
        frame->showMaximized();
    else {
        frame->resize(m_mdi->viewport()->size() * 0.8);
        frame->show();
        // Comes after show, because the area gives a new window its place when it is shown, and
        // that place may reach past the edge.
        KeepInsideArea(frame);
    }
    m_mdi->setActiveSubWindow(frame);
}

void CMainFrame::KeepInsideArea(QMdiSubWindow* frame)
{
    const QSize area = m_mdi->viewport()->size();
    QRect g = frame->geometry();
    // Shrinks the window to the area, but not below its minimum size; if the two conflict, the
    // minimum wins.
    g.setSize(g.size().boundedTo(area).expandedTo(frame->minimumSizeHint()));
    // In an area 800 wide, a window 640 wide at left 300 moves to 160. For a window wider than the
    // area the difference is negative, so the outer max gives 0 and its left edge stays in view.
    g.moveLeft(std::max(0, std::min(g.left(), area.width() - g.width())));
    g.moveTop(std::max(0, std::min(g.top(), area.height() - g.height())));
    frame->setGeometry(g);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (CLinkJobs* jobs = m_app.LinkJobs(); jobs && jobs->IsWaiting()) {
        // the waiting command ends first, then the window closes
        event->ignore();
        // RunPutOff calls this with no wait under way, so the second close passes the test above
        // and goes on to the documents.
        jobs->AfterWaits([frame = QPointer<CMainFrame>(this)] {
            if (frame)
                frame->close();
        });
        return;
    }
    if (m_app.CloseAllDocuments()) {
        // Stopped only once the documents have agreed to close; after a refusal the window stays
        // and the ticks must go on.
        m_timer.stop();
        event->accept();
    } else {
        event->ignore();
    }
}
