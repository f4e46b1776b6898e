#pragma once
// The criteria of "Find Data in shown Packets" and the search over a capture's packets.

#include <string>

class CLON_Packet;
class INodeLookup;
template <class T>
class CmyList;

class FindCriteria {
public:
    virtual ~FindCriteria() = default;

    // Any switched-on criterion; a text criterion only with a text of its own.
    virtual bool IsDefined() const;
    // The four texts in lower case (done when the dialog is confirmed).
    void LowerTexts();
    // The label of the first text criterion ("Find Hex Data", "Find Prog ID", "Find NV
    // Name", "Find Location") whose text was typed since before (it is not before's text,
    // in any case) while its box is not ticked; nullptr when there is none.
    const char* UntickedTypedText(const FindCriteria& before) const;

    int m_sourceNode = 1;
    int m_destNode = 1;
    int m_sourceSubnet = 0;
    int m_destSubnet = 0;
    int m_destGroup = 0;
    std::string m_hexData;
    std::string m_location;
    std::string m_nvName;
    std::string m_programId;
    bool m_logicalAnd = false;
    bool m_backward = false;
    bool m_findSourceNode = false;
    bool m_findDestNode = false;
    bool m_findSourceSubnet = false;
    bool m_findDestSubnet = false;
    bool m_findDestGroup = false;
    bool m_findHexData = false;
    bool m_findCrcError = false;
    bool m_findLocation = false;
    bool m_findNvName = false;
    bool m_findProgramId = false;
};

// Whether text, lowered, contains pattern as it is (patterns are kept in lower case).
bool ContainsNoCase(const std::string& text, const std::string& pattern);

// nodes: the document's node lookups; nodeListEmpty: the document's node list is empty
// (the self-documentation criteria are then not looked at).
bool MatchesFindCriteria(const FindCriteria& criteria, const CLON_Packet& packet, const INodeLookup* nodes,
                         bool nodeListEmpty);

// Walks the capture from cursor (forward or, with criteria.m_backward, backward) to
// the first packet that matches; its index, or -1 when none does. No wrap-around; a
// cursor outside the list is brought to its nearer end first.
int FindFromCursor(const FindCriteria& criteria, const CmyList<CLON_Packet>& packets, int cursor,
                   const INodeLookup* nodes, bool nodeListEmpty);
