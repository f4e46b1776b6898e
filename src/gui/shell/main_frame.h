#pragma once
// CMainFrame: the MDI main window with menus, tool bars, the status bar with the
// analyzer figures, and the one-second timer that polls the analyzer.

#include "gui/shell/command_target.h"
#include "gui/shell/doc_template.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMessageBox;
class QToolBar;
class CGuiDoc;
class CKuvApp;
class CMyChildWnd;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kTimerId = 4712;
    static constexpr int kTimerPeriodMs = 1000;

    explicit CMainFrame(CKuvApp& app);
    ~CMainFrame() override;

    CKuvApp& App() const { return m_app; }
    QMdiArea* MdiArea() const { return m_mdi; }
    QAction* Action(ECommandId id) const { return m_actions.value(CommandNumber(id)); }
    QToolBar* StandardBar() const { return m_standardBar; }
    QToolBar* AnalyzerBar() const { return m_analyzerBar; }
    QLabel* Pane(int index) const;
    QTimer& Timer() { return m_timer; }
    // True while the menus of a document window (menu 3) are shown.
    bool HasDocumentMenus() const { return m_docMenus; }
    QList<QMenu*> TopMenus() const;

    // The active child frame, its document and its view.
    CMyChildWnd* ActiveFrame() const;
    CGuiDoc* ActiveDocument() const;
    QWidget* ActiveView() const;

    // Start-up step: maximise the active child, start the timer.
    void StartUp();
    // One tick of timer 4712.
    void OnTimer();
    // Tells of a packet log failure of a document: a non-modal warning once per new
    // failure text, and a status-bar pane while a failure stands.
    void CheckLogFailures();
    QLabel* LogFailurePane() const { return m_logPane; }
    // "Dropped: N" while the current capture document has fetched records that could
    // not become packets.
    QLabel* DroppedPane() const { return m_droppedPane; }
    QMessageBox* LogFailureBox() const;
    // Tells of a lost link once: a non-modal message that leaves the focus where it is.
    void CheckLinkLoss();
    QMessageBox* LinkLossBox() const;
    // "Not connected" while the link is lost; the trigger state; the analyzer's filter table.
    QLabel* LinkPane() const { return m_linkPane; }
    QLabel* TriggerPane() const { return m_triggerPane; }
    QLabel* AnalyzerFiltersPane() const { return m_filtersPane; }

    // Command routing: the active view, then its document, then the frame, then the
    // application.
    bool RouteCommand(ECommandId id);
    CCommandUI QueryCommand(ECommandId id);
    // Re-evaluates every command's enabling and check state.
    void UpdateCommandUI();
    void UpdatePanes();

    // Window commands: shows the window of the kind for the active document.
    CMyChildWnd* ShowWindowOfKind(EWindowKind kind);
    // Runs the Window menu entry whose text (without '&', any case) is name; false when
    // there is none or it is disabled.
    bool ShowWindowNamed(const QString& name);
    // Creates a frame of the kind for the document and shows it.
    CMyChildWnd* CreateFrame(CGuiDoc& doc, EWindowKind kind);

    // Puts a new child frame into the MDI area with its icon, maximised like the others
    // or inside the area, and activates it.
    void AddChildFrame(CMyChildWnd* frame);
    // Moves and, if need be, shrinks a normal child window to lie inside the MDI area.
    void KeepInsideArea(QMdiSubWindow* frame);

    // F6 / Shift+F6: the next (step 1) or previous (-1) pane.
    void MovePane(int step);

    void SetPrompt(const QString& text);
    void RebuildRecentFiles();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreateStatusBar();
    QMenu* AddMenu(const QString& title, bool documentMenu);
    void AddItems(QMenu* menu, std::initializer_list<ECommandId> ids);
    void AddRecentFiles(QMenu* menu);
    void OnActiveFrameChanged();
    bool OnFrameCommand(ECommandId id);
    bool OnUpdateFrameCommand(ECommandId id, CCommandUI& ui);

    CKuvApp& m_app;
    QMdiArea* m_mdi = nullptr;
    QToolBar* m_standardBar = nullptr;
    QToolBar* m_analyzerBar = nullptr;
    QLabel* m_panes[3] = {};
    QLabel* m_logPane = nullptr;
    QLabel* m_droppedPane = nullptr;
    QPointer<QMessageBox> m_logBox;
    QLabel* m_linkPane = nullptr;
    QLabel* m_triggerPane = nullptr;
    QLabel* m_filtersPane = nullptr;
    QPointer<QMessageBox> m_linkBox;
    QTimer m_timer;
    QHash<int, QAction*> m_actions;
    QList<QMenu*> m_noDocMenus;
    QList<QMenu*> m_withDocMenus;
    QList<QMenu*> m_fileMenus;
    QList<QAction*> m_recentActions;
    bool m_docMenus = false;
};
