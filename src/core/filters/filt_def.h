#pragma once
// An entry of the filter group: a filter, an action and a condition, and the filter
// command (0xA1) that tells the analyzer about it.

#include "core/base/my_list.h"
#include "core/filters/lon_filter.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CAnalyzerLink;
class CArchive;
class CKuvDoc;
class CNeuronList;

namespace filter_cmd {
constexpr std::uint8_t kCode = 0xA1;
// The entry's command is built here; the reply replaces it, so the buffer also holds the
// largest reply accepted and its two length bytes.
constexpr std::size_t kMaxReply = 256;
constexpr std::size_t kBufferSize = kMaxReply + 2;
constexpr std::uint8_t kUnequalFlag = 0x80;
}  // namespace filter_cmd

class CFiltDef {
public:
    static constexpr const char* kClassName = "CFiltDef";
    static constexpr int kSchema = 1;

    enum EAction : int { kShow = 0, kIgnore = 1, kTrigger = 2, kPunchOut = 3, kPunchOutTrigger = 4 };
    static constexpr int kActionCount = 5;
    static constexpr int kEqual = 0;
    static constexpr int kUnequal = 1;

    // For the archive: no document until Serialize sets it.
    CFiltDef() = default;
    explicit CFiltDef(CKuvDoc* document) : m_document(document) {}
    virtual ~CFiltDef() = default;
    CFiltDef(const CFiltDef&) = delete;
    CFiltDef& operator=(const CFiltDef&) = delete;

    virtual CLON_Filter* GetFilter() const { return m_filter; }
    // Releases the use of the old filter and takes one of the new (either may be null).
    virtual void SetFilter(CLON_Filter* filter);
    // Builds this entry's command and exchanges it with the analyzer. An NV filter with
    // no variable (index -1) sends nothing and succeeds; one whose node or variable is
    // not in nodes sends nothing and fails.
    virtual bool SendToAnalyzer(CAnalyzerLink& link, const CNeuronList* nodes);
    // Write the command into buffer (at least kBufferSize bytes); return its length.
    virtual std::size_t BuildAddressCommand(std::uint8_t* buffer) const;
    // 0 when the node or the variable is not known (nothing written).
    virtual std::size_t BuildNvCommand(std::uint8_t* buffer, const CNeuronList* nodes) const;

    virtual bool IsShow() const { return m_action == kShow; }
    virtual bool IsIgnore() const { return m_action == kIgnore; }
    virtual bool IsTrigger() const { return m_action == kTrigger; }
    virtual bool IsPunchOut() const { return m_action == kPunchOut; }
    virtual bool IsPunchOutTrigger() const { return m_action == kPunchOutTrigger; }

    // The record of the capture file; the filter is stored as its index in filters.
    // Loading resolves the index in filters and leaves use counts alone.
    bool Serialize(CArchive& ar, const CmyList<CLON_Filter>& filters);

    CKuvDoc* GetDocument() const { return m_document; }
    void SetDocument(CKuvDoc* document) { m_document = document; }

    int GetAction() const { return m_action; }
    void SetAction(int action) { m_action = static_cast<std::int16_t>(action); }
    int GetCondition() const { return m_condition; }
    void SetCondition(int condition) { m_condition = static_cast<std::int16_t>(condition); }
    bool IsUnequal() const { return m_condition != 0; }

    // Flags byte 2 of the command: unequal bit and action bits.
    std::uint8_t GetFlags() const;
    // The line of the group dialog: "Show,   if equal       'Untitled'".
    std::string GetLineText() const;

private:
    CKuvDoc* m_document = nullptr;
    CLON_Filter* m_filter = nullptr;
    std::int16_t m_action = kShow;
    std::int16_t m_condition = kEqual;
};

// Action bits of an action (0 for an action outside the table).
std::uint8_t ActionBits(int action);
// "Show", "Ignore", "Trigger", "Punch out", "P/O & Trigger"; "" outside.
const char* ActionListText(int action);
// "if  equal" / "if  unequal".
const char* ConditionListText(int condition);

// A whole filter command from its flags and match list into buffer (at least
// kBufferSize bytes): A1, count of the bytes after it, flags, triple count, triples.
// Returns the command length.
std::size_t FinishFilterCommand(std::uint8_t* buffer, std::uint8_t flags, const MatchList& list);
