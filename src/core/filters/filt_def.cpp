#include "core/filters/filt_def.h"

#include "core/base/archive.h"
#include "core/link/analyzer_link.h"

#include <array>
#include <cstring>

namespace {

struct SActionInfo {
    const char* listText;
    const char* linePrefix;
    std::uint8_t bits;
};

constexpr SActionInfo kActions[CFiltDef::kActionCount] = {
    {"Show", "Show,   if ", 0x01},
    {"Ignore", "Ignore,  if ", 0x00},
    {"Trigger", "Trigger, if ", 0x02},
    {"Punch out", "Punch out, if ", 0x04},
    {"P/O & Trigger", "Punch out & Trigger, if ", 0x06},
};

}  // namespace

std::uint8_t ActionBits(int action)
{
    return action >= 0 && action < CFiltDef::kActionCount ? kActions[action].bits : 0;
}

const char* ActionListText(int action)
{
    return action >= 0 && action < CFiltDef::kActionCount ? kActions[action].listText : "";
}

const char* ConditionListText(int condition)
{
    return condition == 0 ? "if  equal" : "if  unequal";
}

std::size_t FinishFilterCommand(std::uint8_t* buffer, std::uint8_t flags, const MatchList& list)
{
    // 45 triples is the most a filter can produce; the buffer takes 84.
    constexpr std::size_t kMaxTriples = (filter_cmd::kBufferSize - 4) / 3;
    const std::size_t count = list.size() < kMaxTriples ? list.size() : kMaxTriples;
    buffer[0] = filter_cmd::kCode;
    buffer[1] = static_cast<std::uint8_t>(2 + 3 * count);
    buffer[2] = flags;
    buffer[3] = static_cast<std::uint8_t>(count);
    std::size_t pos = 4;
    for (std::size_t i = 0; i < count; ++i) {
        buffer[pos++] = list[i].position;
        buffer[pos++] = list[i].mask;
        buffer[pos++] = list[i].value;
    }
    return pos;
}

void CFiltDef::SetFilter(CLON_Filter* filter)
{
    if (m_filter != nullptr)
        m_filter->AdjustUseCount(-1);
    m_filter = filter;
    if (m_filter != nullptr)
        m_filter->AdjustUseCount(+1);
}

std::uint8_t CFiltDef::GetFlags() const
{
    return static_cast<std::uint8_t>((IsUnequal() ? filter_cmd::kUnequalFlag : 0) | ActionBits(m_action));
}

std::size_t CFiltDef::BuildAddressCommand(std::uint8_t* buffer) const
{
    const MatchList list = m_filter != nullptr ? BuildAddressMatchList(*m_filter) : MatchList{};
    return FinishFilterCommand(buffer, GetFlags(), list);
}

std::size_t CFiltDef::BuildNvCommand(std::uint8_t* buffer, const CNeuronList* nodes) const
{
    MatchList list;
    if (m_filter == nullptr || nodes == nullptr || !BuildNvMatchList(*m_filter, *nodes, list))
        return 0;
    return FinishFilterCommand(buffer, GetFlags(), list);
}

bool CFiltDef::SendToAnalyzer(CAnalyzerLink& link, const CNeuronList* nodes)
{
    std::array<std::uint8_t, filter_cmd::kBufferSize> buffer{};
    if (m_filter == nullptr)
        return false;
    if (m_filter->IsAddressFilter()) {
        BuildAddressCommand(buffer.data());
    } else {
        if (m_filter->m_nvIndex == -1)
            return true;
        if (BuildNvCommand(buffer.data(), nodes) == 0)
            return false;
    }
    return link.Exchange(buffer.data(), filter_cmd::kMaxReply) != 0;
}

std::string CFiltDef::GetLineText() const
{
    std::string line = m_action >= 0 && m_action < kActionCount ? kActions[m_action].linePrefix : "";
    line += IsUnequal() ? "unequal    '" : "equal       '";
    if (m_filter != nullptr)
        line += m_filter->m_name;
    line += "'";
    return line;
}

bool CFiltDef::Serialize(CArchive& ar, const CmyList<CLON_Filter>& filters)
{
    if (ar.IsStoring()) {
        const long index = m_filter != nullptr ? filters.Find(m_filter) : -1;
        ar.WriteWord(0);
        ar.WriteShort(static_cast<std::int16_t>(index));
        ar.WriteShort(m_action);
        ar.WriteShort(m_condition);
        ar.WriteWord(0);
        return !ar.Failed();
    }

    std::int16_t index = -1;
    if (!ar.Skip(2) || !ar.ReadShort(index) || !ar.ReadShort(m_action) || !ar.ReadShort(m_condition) || !ar.Skip(2))
        return false;
    m_document = ar.GetDocument();
    m_filter = index >= 0 ? filters.GetAt(static_cast<std::size_t>(index)) : nullptr;
    return true;
}
