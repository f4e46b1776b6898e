#pragma once
// Opening the filter dialogs from the menu, the Filters dialog, the group dialog and the
// object browser.

#include "gui/filters/filter_dlg_util.h"

class CKuvDoc;
class CLON_Filter;
class CNeuron;
class QWidget;

// The filter's own dialog (address or NV) on its document; true when it ended with OK,
// and the document is then marked modified. False at once for a filter without document.
bool EditFilter(CLON_Filter& filter, const FilterExec& exec = {}, QWidget* parent = nullptr);

// A new filter of kind 1 (address) or 2 (NV) for doc, edited in its dialog; kept at the
// end of the filter list only on OK (an NV filter only with a chosen node). notifyViews
// sends hint 504. Returns the kept filter, or none.
CLON_Filter* NewFilter(CKuvDoc& doc, int kind, bool notifyViews, const FilterExec& exec = {},
                       QWidget* parent = nullptr);
