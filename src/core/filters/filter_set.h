#pragma once
// The filters of a capture document: the filter list and the filter group (both owned),
// the operations that keep use counts right, activation in the analyzer, and their part
// of the capture file.

#include "core/base/my_list.h"
#include "core/filters/filt_def.h"
#include "core/filters/lon_filter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnalyzerLink;
class CArchive;
class CKuvDoc;
class CNeuronList;

class CFilterSet {
public:
    // The group dialog's add list disappears at this many entries.
    static constexpr std::size_t kMaxGroupEntriesToAdd = 23;

    CFilterSet() = default;
    CFilterSet(const CFilterSet&) = delete;
    CFilterSet& operator=(const CFilterSet&) = delete;

    CmyList<CLON_Filter>& Filters() { return m_filters; }
    const CmyList<CLON_Filter>& Filters() const { return m_filters; }
    CmyList<CFiltDef>& Group() { return m_group; }
    const CmyList<CFiltDef>& Group() const { return m_group; }

    // Destroys every entry and filter.
    void RemoveAll();
    // Exchanges the contents with other (loading into a fresh document, then taking it).
    void Swap(CFilterSet& other);
    // Sets the document reference of every filter and entry.
    void SetDocument(CKuvDoc* document);

    // --- filter list
    // Appends a kept new filter; returns it.
    CLON_Filter* AddFilter(std::unique_ptr<CLON_Filter> filter);
    // True when a filter other than except has exactly this name.
    bool IsNameTaken(const std::string& name, const CLON_Filter* except) const;
    // True when at least one filter has use count 0 (or below, as a lying file may give).
    bool HasUnusedFilter() const;
    // Removes every group entry that names filter, then the filter itself, and destroys
    // them. Returns the number of entries removed; -1 when filter is not in the list.
    int DeleteFilter(CLON_Filter* filter);
    // The filters, sorted by name; unusedOnly leaves out filters with use count above 0.
    std::vector<CLON_Filter*> SortedFilters(bool unusedOnly) const;

    // --- group
    // A new entry (Show, if equal) on filter at the end of the group.
    CFiltDef* AddGroupEntry(CKuvDoc* document, CLON_Filter* filter);
    // Releases the entry's filter and destroys it; false when index is outside the group.
    bool RemoveGroupEntry(std::size_t index);
    // Removes the entries that name filter (releasing their uses); returns how many.
    int RemoveEntriesOf(const CLON_Filter* filter);
    // The group dialog may add another entry.
    bool CanAddGroupEntry() const { return m_group.GetCount() < kMaxGroupEntriesToAdd; }

    // --- analyzer
    // Clears the analyzer's filter table (the link's ClearFilters); false without a link.
    bool DeactivateFilters(CAnalyzerLink* link);
    // DeactivateFilters, then one filter command per entry in group order (results not
    // reported). Returns whether filters are now active: false for an empty group or
    // without a link, true otherwise even if some sends failed.
    bool ActivateFilters(CAnalyzerLink* link, const CNeuronList* nodes);
    // The same with the commands built beforehand (BuildGroupCommands), where the link
    // lives on another thread than the group: an empty command sends nothing.
    static bool SendGroupCommands(CAnalyzerLink* link, const std::vector<std::vector<std::uint8_t>>& commands);
    // The command each entry would send, in group order; an entry that sends nothing
    // (NV filter without variable, unknown node or variable) gives an empty command.
    std::vector<std::vector<std::uint8_t>> BuildGroupCommands(const CNeuronList* nodes) const;

    // --- capture file: the presence words and the two lists in container order
    bool HasFilters() const { return !m_filters.IsEmpty(); }
    bool HasGroup() const { return !m_group.IsEmpty(); }
    // Count, then one CLON_Filter object per filter. Loading appends to the list.
    bool SerializeFilters(CArchive& ar);
    // Count, then one CFiltDef object per entry; indices refer to the filter list, so
    // the filters must be stored or loaded first.
    bool SerializeGroup(CArchive& ar);

private:
    CmyList<CLON_Filter> m_filters;
    CmyList<CFiltDef> m_group;
};

// The command an entry sends (empty when it sends nothing), for printing and tests.
std::vector<std::uint8_t> BuildEntryCommand(const CFiltDef& entry, const CNeuronList* nodes);
// Upper-case hex bytes separated by blanks: "A1 02 01 00".
std::string FormatCommandHex(const std::vector<std::uint8_t>& command);
