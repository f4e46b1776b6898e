#include "gui/netmgmt/netmgmt_commands.h"

#include "core/capture/kuv_doc.h"
#include "core/link/link_state.h"
#include "gui/netmgmt/analyzer_node_dlg.h"
#include "core/netmgmt/node_db.h"
#include "gui/netmgmt/node_info_dlg.h"
#include "gui/netmgmt/nv_browser_dlg.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/netmgmt/tech_info_dlg.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/trends/trend_view.h"

#include <QGuiApplication>

bool NetMgmtDocumentUpdateCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id, CCommandUI& ui)
{
    switch (id) {
    case ECommandId::ScanNetwork:
    case ECommandId::AnalyzerNode: {
        const SLinkState* busy = app.BusyLinkState();
        ui.enabled = (busy ? GetScanNetworkState(*busy) : GetScanNetworkState(doc.Doc())).enabled;
        return true;
    }
    case ECommandId::NodeInfo:
    case ECommandId::NvBrowser:
    case ECommandId::Technical: ui.enabled = !doc.Doc().GetNodeList().IsEmpty(); return true;
    case ECommandId::DomainList: ui.enabled = doc.Doc().GetDomainList().GetCount() > 0; return true;
    default: return false;
    }
}

bool NetMgmtDocumentCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id)
{
    switch (id) {
    case ECommandId::ScanNetwork: {
        CScanDlg dialog(doc.Doc(), app.MainFrame(), app.LinkJobs());
        dialog.m_showMessage = [&app](const QString& text) { app.ShowMessage(text, true); };
        if (app.ExecDialog(dialog) == QDialog::Accepted)
            OnScanDialogOk(doc.Doc());
        if (dialog.Run().HasStarted() && app.MainFrame())
            app.MainFrame()->SetPrompt(QString::fromStdString(dialog.Run().GetSummaryText()));
        return true;
    }
    case ECommandId::NodeInfo: {
        CNodeInfoDlg dialog(doc.Doc(), app.MainFrame());
        app.ExecDialog(dialog);
        return true;
    }
    case ECommandId::AnalyzerNode: {
        // Shift still held (the accelerator Shift+F7) opens domain row 1 for editing.
        const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
        CAnalyzerNodeDlg dialog(doc.Doc(), shift, app.MainFrame());
        dialog.m_showMessage = [&app](const QString& text) { app.ShowMessage(text, true); };
        if (app.ExecDialog(dialog) == QDialog::Accepted)
            doc.Doc().SetModifiedFlag(true);
        return true;
    }
    case ECommandId::NvBrowser: {
        CNvBrowserDlg dialog(doc.Doc(), app.MainFrame());
        app.ExecDialog(dialog);
        if (const CNetVar* nv = dialog.TrendNetVar())
            ShowTrendOf(doc, *nv);
        return true;
    }
    case ECommandId::Technical: {
        CTechInfoDlg dialog(doc.Doc(), app.MainFrame());
        dialog.m_showMessage = [&app](const QString& text) { app.ShowMessage(text, true); };
        app.ExecDialog(dialog);
        return true;
    }
    case ECommandId::DomainList: {
        CKnownDomainsDlg dialog(doc.Doc(), app.MainFrame());
        app.ExecDialog(dialog);
        return true;
    }
    default: return false;
    }
}
