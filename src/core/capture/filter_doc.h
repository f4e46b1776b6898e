#pragma once
// The capture document's side of the filters: the Filter menu commands with their
// enabling rules, activation in the analyzer, and what the filter dialogs leave behind.
// The dialogs themselves belong to the user interface; it calls these when they end.

#include "core/capture/kuv_doc.h"
#include "core/filters/filter_set.h"

#include <memory>
#include <string>
#include <vector>

class CNeuronList;

// Texts of the filter dialogs' message boxes.
inline constexpr const char* kMsgFilterNameExists = "Filter with this name has been existing yet!";
inline constexpr const char* kMsgDeleteUsedFilter =
    "The filter is used in any filter group. Do you want really remove it and all groups, where it is used?";

// The Filter menu's commands: NewAddressFilter, FilterGroup, DeleteFilter, ModifyFilter,
// NewNvFilter, ActivateFilters, DeactivateFilters and Filters.
bool IsFilterCommand(ECommandId id);

// Enabling of a Filter menu command (disabled for an id that is not one).
CCommandState GetFilterCommandState(const CKuvDoc& doc, ECommandId id);
// The same on a state of the link read elsewhere (no exchange).
struct SLinkState;
CCommandState GetFilterCommandState(const CKuvDoc& doc, ECommandId id, const SLinkState& link);

// The node list NV filters of doc compile against.
const CNeuronList* GetFilterNodeList(const CKuvDoc& doc);

// DeactivateFilters, then one filter command per group entry; sets the document's
// filters-active flag unless the group is empty (or there is no link). Returns the flag.
// The exchanges go through the context's RunOnLink (the commands are built first).
bool ActivateFilters(CKuvDoc& doc);
// The link's ClearFilters (through RunOnLink); clears the flag. Returns the link's result.
bool DeactivateFilters(CKuvDoc& doc);

// ActivateFilters and DeactivateFilters when enabled; false for the other ids, whose
// effect starts with a dialog of the user interface and ends in one of the functions below.
bool RunFilterCommand(CKuvDoc& doc, ECommandId id);

// A new filter of doc with the defaults (named "Untitled"); kind 1 address, 2 NV.
std::unique_ptr<CLON_Filter> CreateFilter(CKuvDoc& doc, int kind);
// A new filter whose dialog ended with OK: appended to the list; the document is marked
// modified. notifyViews adds hint 504 (the Filters dialog does, the menu does not).
CLON_Filter* KeepNewFilter(CKuvDoc& doc, std::unique_ptr<CLON_Filter> filter, bool notifyViews = false);
// After an existing filter's dialog ended with OK.
void FilterModified(CKuvDoc& doc, bool notifyViews = false);
// Removes and destroys filter together with every group entry that names it, marks the
// document modified, and with notifyViews sends hint 504. Used by Delete Filter (which
// offers only unused filters) and the Filters dialog's Delete. Returns the number of
// entries removed; -1 (nothing changed) when filter is not in the document's list.
int DeleteFilter(CKuvDoc& doc, CLON_Filter* filter, bool notifyViews = false);

// The Filter Group Definition dialog's limits for the occurrence count.
inline constexpr int kMinOccurrenceCount = 1;
inline constexpr int kMaxOccurrenceCount = 100;
// The post-trigger count travels as 16 bits in the start command.
inline constexpr int kMinPostTriggerCount = 0;
inline constexpr int kMaxPostTriggerCount = 65535;
// The dialog's close (OK, Escape, close box): stores the two counts and marks the
// document modified; with activate ("Activate") then ActivateFilters. False (nothing
// stored) when a count is out of its range.
bool EndFilterGroupDialog(CKuvDoc& doc, int postTriggerCount, int occurrenceCount, bool activate);

// Loads the filters and filter group of a capture file into doc, replacing its own, and
// activates them (NV filters compile against the file's node list). doc's packets,
// nodes and counts stay as they are, and so do the process-wide timer settings. False
// with error when the file cannot be loaded; doc is then unchanged.
bool LoadAndActivateFilters(CKuvDoc& doc, const std::string& path, std::string& error);
