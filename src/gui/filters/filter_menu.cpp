#include "gui/filters/filter_menu.h"

#include "core/capture/kuv_doc.h"
#include "gui/filters/choose_filter_dlg.h"
#include "core/capture/filter_doc.h"
#include "gui/filters/filter_editing.h"
#include "gui/filters/filter_group_dlg.h"
#include "gui/filters/filters_dlg.h"
#include "core/filters/lon_filter.h"
#include "gui/shell/command_target.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

bool OnUpdateFilterCommand(CGuiDoc& doc, ECommandId id, CCommandUI& ui, const SLinkState* busy)
{
    if (!IsFilterCommand(id))
        return false;
    const CCommandState state =
        busy ? GetFilterCommandState(doc.Doc(), id, *busy) : GetFilterCommandState(doc.Doc(), id);
    ui.enabled = state.enabled;
    ui.checked = state.checked;
    return true;
}

bool OnFilterCommand(CKuvApp& app, CGuiDoc& guiDoc, ECommandId id)
{
    CCommandUI ui;
    // the published state while the link thread works: the rule never waits for it
    if (!OnUpdateFilterCommand(guiDoc, id, ui, app.BusyLinkState()))
        return false;
    if (!ui.enabled)
        return true;
    CKuvDoc& doc = guiDoc.Doc();
    const FilterExec exec = [&app](QDialog& dialog) { return app.ExecDialog(dialog); };
    QWidget* parent = app.MainFrame();
    switch (id) {
    // enabled by the rule above, so not asked again of the link
    case ECommandId::ActivateFilters: ActivateFilters(doc); break;
    case ECommandId::DeactivateFilters: DeactivateFilters(doc); break;
    case ECommandId::FilterGroup: {
        CFilterGroupDlg dialog(doc, exec, parent);
        RunFilterDialog(exec, dialog);
        doc.SetModifiedFlag();
        break;
    }
    case ECommandId::NewNvFilter: NewFilter(doc, CLON_Filter::kNvFilter, false, exec, parent); break;
    case ECommandId::NewAddressFilter: NewFilter(doc, CLON_Filter::kAddressFilter, false, exec, parent); break;
    case ECommandId::ModifyFilter: {
        CChooseFilterDlg choose(doc.GetFilterSet().Filters(), false, parent);
        if (RunFilterDialog(exec, choose) == QDialog::Accepted && choose.Chosen() &&
            EditFilter(*choose.Chosen(), exec, parent))
            FilterModified(doc, false);
        break;
    }
    case ECommandId::DeleteFilter: {
        CChooseFilterDlg choose(doc.GetFilterSet().Filters(), true, parent);
        if (RunFilterDialog(exec, choose) == QDialog::Accepted && choose.Chosen())
            DeleteFilter(doc, choose.Chosen(), false);
        break;
    }
    case ECommandId::Filters: {
        CFiltersDlg dialog(doc, exec, parent);
        RunFilterDialog(exec, dialog);
        break;
    }
    default: break;
    }
    return true;
}
