#include "gui/interchange/interchange_commands.h"

#include "core/interchange/pcap_interchange.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/stats/stats_view.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>

namespace {

const char* kPcapFilter = "Wireshark Captures (*.pcap *.pcapng *.cap);;All Files (*)";

struct SEntry {
    int id;
    const char* text;
    const char* prompt;
};

const SEntry kEntries[] = {
    {interchange_cmd::ImportPcap, "&Import Wireshark Capture...", "Open CN/IP traffic of a pcap or pcapng file"},
    {interchange_cmd::ExportPcap, "&Export as Wireshark Capture...", "Save the packets as a pcap file for Wireshark"},
    {interchange_cmd::WindowStatistics, "St&atistics", "Show the traffic statistics"},
};

QList<QAction*> InstalledActions(CMainFrame& frame)
{
    QList<QAction*> actions;
    for (const SEntry& e : kEntries) {
        if (auto* a = frame.findChild<QAction*>(QString("cmd%1").arg(e.id)))
            actions.append(a);
    }
    return actions;
}

void UpdateActions(CMainFrame& frame)
{
    for (QAction* a : InstalledActions(frame)) {
        bool enabled = false;
        IsInterchangeCommandEnabled(frame, a->data().toInt(), enabled);
        a->setEnabled(enabled);
    }
}

// Puts the action in front of the menu's first separator.
void InsertBeforeSeparator(QMenu* menu, QAction* action)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            menu->insertAction(a, action);
            return;
        }
    }
    menu->addAction(action);
}

bool ExportActive(CMainFrame& frame)
{
    CGuiDoc* doc = frame.ActiveDocument();
    if (!doc)
        return false;
    CFileChooser& choose = InterchangeFileChooser();
    QString path = choose ? choose(true, "Export as Wireshark Capture", kPcapFilter) : QString();
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += ".pcap";
    SPcapExportSummary summary;
    std::string error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ExportPcap(doc->Doc(), path.toStdString(), summary, error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        frame.App().ShowMessage(QString::fromStdString(error));
        return false;
    }
    frame.SetPrompt(QString::fromStdString(ExportSummaryText(summary)));
    return true;
}

}  // namespace

CFileChooser& InterchangeFileChooser()
{
    static CFileChooser chooser = [](bool save, const QString& caption, const QString& filter) {
        QWidget* parent = QApplication::activeWindow();
        return save ? QFileDialog::getSaveFileName(parent, caption, QString(), filter)
                    : QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    };
    return chooser;
}

void InstallInterchangeCommands(CMainFrame& frame)
{
    if (!InstalledActions(frame).isEmpty())
        return;
    QHash<int, QAction*> actions;
    for (const SEntry& e : kEntries) {
        auto* action = new QAction(QString::fromUtf8(e.text), &frame);
        action->setObjectName(QString("cmd%1").arg(e.id));
        action->setData(e.id);
        action->setStatusTip(QString::fromUtf8(e.prompt));
        const int id = e.id;
        QObject::connect(action, &QAction::triggered, &frame, [&frame, id] {
            RunInterchangeCommand(frame, id);
            frame.UpdateCommandUI();
        });
        actions.insert(id, action);
    }
    for (QAction* top : frame.menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        if (menu->title() == "&File") {
            InsertBeforeSeparator(menu, actions.value(interchange_cmd::ImportPcap));
            // the export belongs to the menus of a document window (they have Close)
            bool hasClose = false;
            for (QAction* a : menu->actions())
                hasClose = hasClose || a->objectName() == "cmd57602";
            if (hasClose)
                InsertBeforeSeparator(menu, actions.value(interchange_cmd::ExportPcap));
        } else if (menu->title() == "&Window") {
            InsertBeforeSeparator(menu, actions.value(interchange_cmd::WindowStatistics));
        } else {
            continue;
        }
        QObject::connect(menu, &QMenu::aboutToShow, &frame, [&frame] { UpdateActions(frame); });
    }
    UpdateActions(frame);
}

bool IsInterchangeCommandEnabled(CMainFrame& frame, int id, bool& enabled)
{
    switch (id) {
    case interchange_cmd::ImportPcap:
        enabled = true;
        return true;
    case interchange_cmd::ExportPcap:
    case interchange_cmd::WindowStatistics:
        enabled = frame.ActiveDocument() != nullptr;
        return true;
    default:
        return false;
    }
}

bool RunInterchangeCommand(CMainFrame& frame, int id)
{
    bool enabled = false;
    if (!IsInterchangeCommandEnabled(frame, id, enabled))
        return false;
    if (!enabled)
        return true;
    switch (id) {
    case interchange_cmd::ImportPcap: {
        CFileChooser& choose = InterchangeFileChooser();
        const QString path = choose ? choose(false, "Import Wireshark Capture", kPcapFilter) : QString();
        if (!path.isEmpty())
            ImportPcapFile(frame, path);
        return true;
    }
    case interchange_cmd::ExportPcap:
        ExportActive(frame);
        return true;
    case interchange_cmd::WindowStatistics:
        ShowStatisticsWindow(frame);
        return true;
    default:
        return false;
    }
}

CGuiDoc* ImportPcapFile(CMainFrame& frame, const QString& path)
{
    SPcapImport import;
    std::string error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ReadPcapFile(path.toStdString(), import, error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        frame.App().ShowMessage(QString::fromStdString(error));
        return nullptr;
    }
    const QString summary = QString::fromStdString(ImportSummaryText(import));
    CGuiDoc* doc = frame.App().OnFileNew();
    if (!doc)
        return nullptr;
    ApplyPcapImport(import, doc->Doc());
    doc->Doc().SetTitle(QFileInfo(path).completeBaseName().toStdString());
    emit doc->titleChanged();
    doc->Doc().UpdateAllViews(3);
    frame.SetPrompt(summary);
    return doc;
}

CMyChildWnd* ShowStatisticsWindow(CMainFrame& frame)
{
    CGuiDoc* doc = frame.ActiveDocument();
    if (!doc)
        return nullptr;
    for (CMyChildWnd* existing : doc->Frames()) {
        if (existing->Kind() == EWindowKind::Statistics) {
            frame.MdiArea()->setActiveSubWindow(existing);
            return existing;
        }
    }
    auto* child = new CMyChildWnd(doc, EWindowKind::Statistics, "Statistics");
    child->setWidget(new CStatsView(*doc));
    frame.AddChildFrame(child);
    return child;
}
