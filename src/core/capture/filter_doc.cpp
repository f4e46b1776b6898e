/*
 * Decides when the filter commands are enabled, runs them on a capture document and its analyzer
 * link, and keeps the document in step when filters are added, changed, deleted or loaded.
 * Activation builds the group's commands from the document's filter set and node list, sends them
 * through the context's RunOnLink, and records the outcome in the document's filters-active flag
 * and in the context's note of what the analyzer holds. GetFilterCommandState reads both again to
 * enable deactivation. KeepNewFilter, FilterModified and DeleteFilter mark the document modified
 * and tell the views only on request.
 */
#include "core/capture/filter_doc.h"

#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"
#include "core/netmgmt/node_db.h"

using I = ECommandId;

bool IsFilterCommand(ECommandId id)
{
    switch (id) {
    case I::NewAddressFilter:
    case I::FilterGroup:
    case I::DeleteFilter:
    case I::ModifyFilter:
    case I::NewNvFilter:
    case I::ActivateFilters:
    case I::DeactivateFilters:
    case I::Filters: return true;
    default: return false;
    }
}

const CNeuronList* GetFilterNodeList(const CKuvDoc& doc)
{
    return &doc.GetNodeList();
}

CCommandState GetFilterCommandState(const CKuvDoc& doc, ECommandId id)
{
    return GetFilterCommandState(doc, id, ReadLinkState(doc.GetLink()));
}

CCommandState GetFilterCommandState(const CKuvDoc& doc, ECommandId id, const SLinkState& link)
{
    // A link can be present without being connected, so both are required; commands that only edit
    // the document do not look at the link.
    const bool connected = link.present && link.connected;
    const CFilterSet& set = doc.GetFilterSet();
    CCommandState state;
    switch (id) {
    case I::ActivateFilters: state.enabled = connected && set.HasGroup(); break;
    case I::DeactivateFilters:
        // from any document while the analyzer holds a table
        state.enabled = connected && (doc.IsFiltersActive() || link.status.filters != 0 ||
                                      doc.GetContext().GetAnalyzerFilters().held);
        break;
    case I::FilterGroup:
    case I::ModifyFilter: state.enabled = set.HasFilters(); break;
    case I::NewNvFilter: state.enabled = !doc.GetNodeList().IsEmpty(); break;
    case I::NewAddressFilter:
    case I::Filters: state.enabled = true; break;
    case I::DeleteFilter: state.enabled = set.HasUnusedFilter(); break;
    default: break;
    }
    return state;
}

bool ActivateFilters(CKuvDoc& doc)
{
    // built here, where the group and the nodes live; sent where the link is owned
    const auto commands = doc.GetFilterSet().BuildGroupCommands(GetFilterNodeList(doc));
    // Tells a missing link from a failed send: without a link the analyzer's table was not
    // touched, so the context's record of it stays.
    bool linkPresent = false;
    const bool active = doc.GetContext().RunOnLink([&commands, &linkPresent](CAnalyzerLink* link) {
        linkPresent = link != nullptr;
        return CFilterSet::SendGroupCommands(link, commands);
    });
    doc.SetFiltersActive(active);
    if (active)
        doc.GetContext().SetAnalyzerFilters(&doc, doc.GetTitle(), false);
    else if (linkPresent)
        doc.GetContext().ClearAnalyzerFilters();  // the clear before the entries went out
    return active;
}

bool DeactivateFilters(CKuvDoc& doc)
{
    const bool ok = doc.GetContext().RunOnLink([](CAnalyzerLink* link) { return link && link->ClearFilters(); });
    // Cleared even when the link fails, while the context's record goes only after a successful
    // clear; a table still held keeps the command enabled for another try.
    doc.SetFiltersActive(false);
    if (ok)
        doc.GetContext().ClearAnalyzerFilters();
    return ok;
}

bool RunFilterCommand(CKuvDoc& doc, ECommandId id)
{
    if (id != I::ActivateFilters && id != I::DeactivateFilters)
        return false;
    // A true result further down means the command was run, not that the analyzer accepted it.
    if (!GetFilterCommandState(doc, id).enabled)
        return false;
    if (id == I::ActivateFilters)
        ActivateFilters(doc);
    else
        DeactivateFilters(doc);
    return true;
}

std::unique_ptr<CLON_Filter> CreateFilter(CKuvDoc& doc, int kind)
{
    return std::make_unique<CLON_Filter>(&doc, kind);
}

CLON_Filter* KeepNewFilter(CKuvDoc& doc, std::unique_ptr<CLON_Filter> filter, bool notifyViews)
{
    if (!filter)
        return nullptr;
    filter->SetDocument(&doc);
    CLON_Filter* kept = doc.GetFilterSet().AddFilter(std::move(filter));
    doc.SetModifiedFlag();
    if (notifyViews)
        doc.UpdateAllViews(kHintFiltersChanged);
    return kept;
}

void FilterModified(CKuvDoc& doc, bool notifyViews)
{
    doc.SetModifiedFlag();
    if (notifyViews)
        doc.UpdateAllViews(kHintFiltersChanged);
}

int DeleteFilter(CKuvDoc& doc, CLON_Filter* filter, bool notifyViews)
{
    // A negative result leaves the modified flag and the views alone; 0 is a success that removed
    // no group entry.
    const int removed = doc.GetFilterSet().DeleteFilter(filter);
    if (removed < 0)
        return removed;
    doc.SetModifiedFlag();
    if (notifyViews)
        doc.UpdateAllViews(kHintFiltersChanged);
    return removed;
}

bool EndFilterGroupDialog(CKuvDoc& doc, int postTriggerCount, int occurrenceCount, bool activate)
{
    // Both counts are checked before either is stored, so one bad count changes nothing and the
    // casts to 16 bits cannot lose a value.
    if (occurrenceCount < kMinOccurrenceCount || occurrenceCount > kMaxOccurrenceCount ||
        postTriggerCount < kMinPostTriggerCount || postTriggerCount > kMaxPostTriggerCount)
        return false;
    doc.SetPostTriggerCount(static_cast<uint16_t>(postTriggerCount));
    doc.SetOccurrenceCount(static_cast<uint16_t>(occurrenceCount));
    doc.SetModifiedFlag();
    if (activate)
        ActivateFilters(doc);
    return true;
}

bool LoadAndActivateFilters(CKuvDoc& doc, const std::string& path, std::string& error)
{
    CKuvDoc source(doc.GetContext());
    if (!source.LoadAsSource(path, error))
        return false;

    CFilterSet& from = source.GetFilterSet();
    // Must run before the swap, while the filters still belong to source, whose node list they
    // compile against.
    const bool active = from.ActivateFilters(doc.GetLink(), &source.GetNodeList());
    CFilterSet& to = doc.GetFilterSet();
    to.RemoveAll();
    to.Swap(from);
    // source is destroyed on return, so the filters must refer to doc from here on.
    to.SetDocument(&doc);
    doc.SetFiltersActive(active);
    return true;
}
