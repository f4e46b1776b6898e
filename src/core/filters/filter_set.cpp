#include "core/filters/filter_set.h"

#include "core/base/archive.h"
#include "core/link/analyzer_link.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Smallest record after its object tag: a filter with an empty name and no value, an
// entry's five words.
constexpr std::size_t kMinFilterRecord = 2 + 2 * 2 + 1 + 2 + 2 * 5 + 6 * 3 + 2 * 3;
constexpr std::size_t kMinEntryRecord = 5 * 2;

}  // namespace

void CFilterSet::RemoveAll()
{
    m_group.RemoveAllAndDelete();
    m_filters.RemoveAllAndDelete();
}

void CFilterSet::Swap(CFilterSet& other)
{
    m_filters.Swap(other.m_filters);
    m_group.Swap(other.m_group);
}

void CFilterSet::SetDocument(CKuvDoc* document)
{
    for (auto& filter : m_filters)
        filter->SetDocument(document);
    for (auto& entry : m_group)
        entry->SetDocument(document);
}

CLON_Filter* CFilterSet::AddFilter(std::unique_ptr<CLON_Filter> filter)
{
    if (!filter)
        return nullptr;
    return m_filters.AddTail(std::move(filter));
}

bool CFilterSet::IsNameTaken(const std::string& name, const CLON_Filter* except) const
{
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const auto& f) { return f.get() != except && f->m_name == name; });
}

bool CFilterSet::HasUnusedFilter() const
{
    return std::any_of(m_filters.begin(), m_filters.end(), [](const auto& f) { return f->AdjustUseCount(0) <= 0; });
}

int CFilterSet::DeleteFilter(CLON_Filter* filter)
{
    const long index = filter != nullptr ? m_filters.Find(filter) : -1;
    if (index < 0)
        return -1;
    // Entries go first, whatever the use count says: a count read from a file may be
    // wrong, and no entry may outlive its filter.
    const int removed = RemoveEntriesOf(filter);
    m_filters.RemoveAtAndDelete(static_cast<std::size_t>(index));
    return removed;
}

std::vector<CLON_Filter*> CFilterSet::SortedFilters(bool unusedOnly) const
{
    std::vector<CLON_Filter*> out;
    for (const auto& f : m_filters)
        if (!unusedOnly || f->AdjustUseCount(0) <= 0)
            out.push_back(f.get());
    std::stable_sort(out.begin(), out.end(),
                     [](const CLON_Filter* a, const CLON_Filter* b) { return a->m_name < b->m_name; });
    return out;
}

CFiltDef* CFilterSet::AddGroupEntry(CKuvDoc* document, CLON_Filter* filter)
{
    auto entry = std::make_unique<CFiltDef>(document);
    entry->SetFilter(filter);
    return m_group.AddTail(std::move(entry));
}

bool CFilterSet::RemoveGroupEntry(std::size_t index)
{
    std::unique_ptr<CFiltDef> entry = m_group.RemoveAt(index);
    if (!entry)
        return false;
    entry->SetFilter(nullptr);
    return true;
}

int CFilterSet::RemoveEntriesOf(const CLON_Filter* filter)
{
    int removed = 0;
    for (std::size_t i = m_group.GetCount(); i-- > 0;) {
        if (m_group.GetAt(i)->GetFilter() == filter) {
            RemoveGroupEntry(i);
            ++removed;
        }
    }
    return removed;
}

bool CFilterSet::DeactivateFilters(CAnalyzerLink* link)
{
    return link != nullptr && link->ClearFilters();
}

bool CFilterSet::ActivateFilters(CAnalyzerLink* link, const CNeuronList* nodes)
{
    return SendGroupCommands(link, BuildGroupCommands(nodes));
}

bool CFilterSet::SendGroupCommands(CAnalyzerLink* link, const std::vector<std::vector<std::uint8_t>>& commands)
{
    if (link == nullptr)
        return false;
    link->ClearFilters();
    if (commands.empty())
        return false;
    for (const auto& command : commands) {
        if (command.empty() || command.size() > filter_cmd::kBufferSize)
            continue;
        std::array<std::uint8_t, filter_cmd::kBufferSize> buffer{};
        std::copy(command.begin(), command.end(), buffer.begin());
        link->Exchange(buffer.data(), filter_cmd::kMaxReply);
    }
    return true;
}

std::vector<std::uint8_t> BuildEntryCommand(const CFiltDef& entry, const CNeuronList* nodes)
{
    std::array<std::uint8_t, filter_cmd::kBufferSize> buffer{};
    const CLON_Filter* filter = entry.GetFilter();
    std::size_t length = 0;
    if (filter != nullptr) {
        if (filter->IsAddressFilter())
            length = entry.BuildAddressCommand(buffer.data());
        else if (filter->m_nvIndex != -1)
            length = entry.BuildNvCommand(buffer.data(), nodes);
    }
    return {buffer.begin(), buffer.begin() + static_cast<long>(length)};
}

std::vector<std::vector<std::uint8_t>> CFilterSet::BuildGroupCommands(const CNeuronList* nodes) const
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& entry : m_group)
        out.push_back(BuildEntryCommand(*entry, nodes));
    return out;
}

std::string FormatCommandHex(const std::vector<std::uint8_t>& command)
{
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < command.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", command[i]);
        if (i > 0)
            text += ' ';
        text += hex;
    }
    return text;
}

bool CFilterSet::SerializeFilters(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(m_filters.GetCount()));
        for (auto& filter : m_filters) {
            ar.WriteNewObject(kClassLON_Filter);
            filter->Serialize(ar);
        }
        return !ar.Failed();
    }
    std::uint32_t count = 0;
    if (!ar.ReadCount(count) || !ar.CheckCount(count, 2 + kMinFilterRecord))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ar.ReadNewObject(kClassLON_Filter))
            return false;
        auto filter = std::make_unique<CLON_Filter>();
        if (!filter->Serialize(ar))
            return false;
        m_filters.AddTail(std::move(filter));
    }
    return true;
}

bool CFilterSet::SerializeGroup(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(m_group.GetCount()));
        for (auto& entry : m_group) {
            ar.WriteNewObject(kClassFiltDef);
            entry->Serialize(ar, m_filters);
        }
        return !ar.Failed();
    }
    std::uint32_t count = 0;
    if (!ar.ReadCount(count) || !ar.CheckCount(count, 2 + kMinEntryRecord))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ar.ReadNewObject(kClassFiltDef))
            return false;
        auto entry = std::make_unique<CFiltDef>();
        if (!entry->Serialize(ar, m_filters))
            return false;
        m_group.AddTail(std::move(entry));
    }
    return true;
}
