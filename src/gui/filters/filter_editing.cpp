#include "gui/filters/filter_editing.h"

#include "core/capture/kuv_doc.h"
#include "gui/filters/address_filter_dlg.h"
#include "core/capture/filter_doc.h"
#include "core/filters/lon_filter.h"
#include "gui/filters/nv_filter_dlg.h"

bool EditFilter(CLON_Filter& filter, const FilterExec& exec, QWidget* parent)
{
    CKuvDoc* doc = filter.GetDocument();
    if (!doc)
        return false;
    bool ok = false;
    if (filter.IsAddressFilter()) {
        CAddressFilterDlg dialog(*doc, filter, exec, parent);
        ok = RunFilterDialog(exec, dialog) == QDialog::Accepted;
    } else {
        CNvFilterDlg dialog(*doc, filter, exec, parent);
        ok = RunFilterDialog(exec, dialog) == QDialog::Accepted;
    }
    if (ok)
        doc->SetModifiedFlag();
    return ok;
}

CLON_Filter* NewFilter(CKuvDoc& doc, int kind, bool notifyViews, const FilterExec& exec, QWidget* parent)
{
    std::unique_ptr<CLON_Filter> filter = CreateFilter(doc, kind);
    bool keep = false;
    if (kind == CLON_Filter::kAddressFilter) {
        CAddressFilterDlg dialog(doc, *filter, exec, parent);
        keep = RunFilterDialog(exec, dialog) == QDialog::Accepted;
    } else {
        CNvFilterDlg dialog(doc, *filter, exec, parent);
        keep = RunFilterDialog(exec, dialog) == QDialog::Accepted && dialog.ChosenNode() != nullptr;
    }
    if (!keep)
        return nullptr;
    return KeepNewFilter(doc, std::move(filter), notifyViews);
}
