#pragma once
// CKuvApp: starts the program in its fixed order, owns the analyzer link (through the
// application context), the documents and the profile, and handles the application
// and document commands of the shell.

#include "core/app/app_context.h"
#include "gui/shell/command_target.h"
#include "gui/shell/doc_template.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDialog;
class QPrinter;
class CGuiDoc;
class CAnalyzerLink;
class CKuvDoc;
class CLON_Packet;
class CLinkJobs;
class CMainFrame;
struct SLinkState;
struct SReconnectResult;
class CMyChildWnd;
class CQtProfile;
class CSimProcess;

struct CStartOptions {
    QString profilePath;            // empty: $XDG_CONFIG_HOME/quintar/quintar.ini
    bool simulator = false;         // choose "KUV simulator" without showing the Welcome dialog
    bool showAbout = true;          // the About box at the end of start-up
    std::shared_ptr<CClock> clock;  // none: the system's
};

class CKuvApp : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentFileCount = 4;

    CKuvApp();
    ~CKuvApp() override;

    // The start-up order; false ends the program.
    bool InitInstance(const CStartOptions& options);
    void ExitInstance();
    // Test-log flag, open of the link, TESTLOG. With the link thread running, the link is
    // opened there and this returns at once (IsConnecting until it has ended).
    bool ReadSettings();
    bool IsConnecting() const { return m_connecting; }

    CAppContext& Context() { return *m_context; }
    CQtProfile& Profile() { return *m_profile; }
    CMainFrame* MainFrame() const { return m_frame.get(); }
    const CDocTemplate* Template(EWindowKind kind) const;
    // Gives a window kind its view (the kinds without one keep their commands disabled).
    void SetTemplateView(EWindowKind kind, std::function<QWidget*(CGuiDoc&, CMainFrame&)> createView);
    QList<CGuiDoc*> Documents() const { return m_docs; }
    CSimProcess* Simulator() const { return m_sim.get(); }
    bool IsSimulatorRun() const { return m_simulatorRun; }

    // Every modal dialog and message box of the shell runs through this; tests replace
    // it to script the operator's answers. Returns the dialog's result.
    std::function<int(QDialog&)> m_execDialog;
    // File dialogs: (save?, suggested path) -> chosen path, empty when cancelled.
    std::function<QString(bool, const QString&)> m_chooseFile;
    // Save dialog of the text exports: suggested name -> chosen path, empty when cancelled.
    std::function<QString(const QString&)> m_chooseText;

    // --- documents -----------------------------------------------------------------
    CGuiDoc* OnFileNew();
    CGuiDoc* OpenDocumentFile(const QString& path);
    bool SaveDocument(CGuiDoc& doc, bool askName);
    // Asks to save a modified document; false when the operator cancels.
    bool SaveModified(CGuiDoc& doc);
    bool CloseDocument(CGuiDoc& doc);
    bool CloseAllDocuments();
    QStringList RecentFiles() const { return m_recent; }

    // --- commands ------------------------------------------------------------------
    bool OnAppCommand(ECommandId id);
    bool OnUpdateAppCommand(ECommandId id, CCommandUI& ui);
    bool OnDocumentCommand(CGuiDoc& doc, ECommandId id);
    bool OnUpdateDocumentCommand(CGuiDoc& doc, ECommandId id, CCommandUI& ui);
    void OnAppAbout();
    void OnOptions(CGuiDoc& doc);
    // Never waits: asks the link thread for the status refresh and, with Auto Get on,
    // a batch, unless the last tick's work is still under way.
    void OnTimerTick();
    // Analyzer > Reconnect: the connection sequence of the device again (a new simulator
    // for the built-in one); the result goes to the status bar.
    void OnReconnect();
    // New Recording in the active document and automatic fetching on (--record).
    void StartRecordingWithAutoFetch();
    // A fetch command or an automatic fetch is under way.
    bool IsFetching() const { return m_fetching || m_autoFetchRunning; }

    // How FetchUntil ended.
    enum class EFetchUntil {
        NoStatus,   // no link, or its status refresh failed: nothing was fetched
        Found,      // the document's last packet is the one looked for
        NoneLeft,   // every packet waiting at the start was fetched, none was it
        NoPacket,   // the document holds no packet after a fetch
        Cancelled,  // the operator cancelled; what arrived is kept
        Busy,       // another fetch is under way
    };
    // Get until Find: the status, then one packet at a time, each taken into doc here
    // before the next is asked for, until found holds for the document's last packet or
    // the packets waiting at the start are used up. The exchanges run on the link thread;
    // the command waits in an event loop of its own with the wait cursor and, for more
    // than 100 packets, a progress dialog with Cancel.
    EFetchUntil FetchUntil(CGuiDoc& doc, const std::function<bool(const CLON_Packet&)>& found);
    // The packet view's fetch past its last row: the status, then n packets when any
    // wait, taken into doc, whose views then select the last packet. Returns at once;
    // nothing is asked for while another fetch is under way.
    void FetchMore(CGuiDoc& doc, size_t n);

    // The link thread's adapter; empty before the link is set up.
    CLinkJobs* LinkJobs() const { return m_jobs.get(); }
    // The link's published state while the link thread is at work (enabling rules and
    // panes read it then instead of the link); nullptr when it is idle.
    const SLinkState* BusyLinkState();
    // The link's state for the enabling rules, never waiting: the published one while the
    // link thread is at work; else the idle link's, its status as GetStatus(false) gives it
    // (IdleLinkStatus). nullptr without a link thread (the rules then ask the link).
    const SLinkState* RuleLinkState();
    // GetStatus(false) of the idle link without waiting: asked here when the link answers
    // from its last refresh; when that is too old, asked on the link thread, whose answer
    // updates the commands and panes again, and ok is the last refresh's outcome meanwhile.
    // False when the link went to the link thread (its fields may not be read here then).
    bool IdleLinkStatus(CAnalyzerLink& link, bool& ok);
    // The link's state without waiting for it: the published one while the link thread
    // is at work, else read from the idle link.
    SLinkState CurrentLinkState();
    // What the last tick found: the panes show it.
    struct STickPanes {
        bool known = false;
        bool statusOk = false;
        int waiting = 0;
        uint32_t rate = 0;
    };
    const STickPanes& TickPanes() const { return m_tickPanes; }
    // Waits for the link thread's jobs and takes in their results (closing).
    void FinishLinkJobs();
    // Reopen of a serial link (the port settings changed); false for another link.
    bool ReopenSerialLink();

    int ExecDialog(QDialog& dialog);
    void ShowMessage(const QString& text, bool error = true);

public slots:
    void OnFrameClosing(CMyChildWnd* frame, bool& accept);

private:
    void RegisterTemplates();
    bool ChooseDevice(const CStartOptions& options);
    bool CreateLink(const QString& type, const QString& name);
    bool StartSimulator();
    // A new simulator process; its pty path, empty with error when it did not start.
    QString RestartSimulator(QString& error);
    void FinishReconnect(SReconnectResult result);
    void AddRecentFile(const QString& path);
    void LoadRecentFiles();
    void SaveRecentFiles();
    void DestroyDocument(CGuiDoc* doc);
    bool FetchCommand(CGuiDoc& doc, ECommandId id);
    void PostAutoFetch(CKuvDoc* doc, bool fetch);

    std::shared_ptr<CQtProfile> m_profile;
    std::unique_ptr<CAppContext> m_context;
    std::unique_ptr<CSimProcess> m_sim;
    std::unique_ptr<CLinkJobs> m_jobs;
    std::unique_ptr<SLinkState> m_busyState;
    std::unique_ptr<SLinkState> m_ruleState;
    bool m_statusAsked = false;     // IdleLinkStatus's refresh is under way
    bool m_statusAnswered = false;  // its answer is being taken in
    STickPanes m_tickPanes;
    bool m_autoFetchRunning = false;
    bool m_reconnecting = false;
    bool m_connecting = false;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<QPrinter> m_printer;
    QList<CDocTemplate> m_templates;
    QList<CGuiDoc*> m_docs;
    QStringList m_recent;
    bool m_simulatorRun = false;
    bool m_fetching = false;
    bool m_closingAll = false;
};
