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

bool IsInterchangeCommandEnabled(CMainFrame& frame, ECommandId id, bool& enabled)
{
    switch (id) {
    case ECommandId::ImportPcap: enabled = true; return true;
    case ECommandId::ExportPcap:
    case ECommandId::WindowStatistics: enabled = frame.ActiveDocument() != nullptr; return true;
    default: return false;
    }
}

bool RunInterchangeCommand(CMainFrame& frame, ECommandId id)
{
    bool enabled = false;
    if (!IsInterchangeCommandEnabled(frame, id, enabled))
        return false;
    if (!enabled)
        return true;
    switch (id) {
    case ECommandId::ImportPcap: {
        CFileChooser& choose = InterchangeFileChooser();
        const QString path = choose ? choose(false, "Import Wireshark Capture", kPcapFilter) : QString();
        if (!path.isEmpty())
            ImportPcapFile(frame, path);
        return true;
    }
    case ECommandId::ExportPcap: ExportActive(frame); return true;
    case ECommandId::WindowStatistics: ShowStatisticsWindow(frame); return true;
    default: return false;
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
    doc->Doc().UpdateAllViews(kHintSelectLastPacket);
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
