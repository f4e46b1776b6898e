#pragma once
// Where a follower of a document's packet list last stopped: tells whether the list has
// only grown since (so the new packets can be added) or changed otherwise (rebuild).

#include <cstddef>

#include "core/base/my_list.h"
#include "core/packet/lon_packet.h"

class CPacketListCursor {
public:
    // True when list is the list last marked with packets appended at its end (or the
    // first sight of a list, while nothing was taken from it: took is false).
    bool OnlyAppended(const CmyList<CLON_Packet>& list, bool took) const
    {
        if (m_count == 0)
            return m_head == nullptr && !took;
        return list.GetHead() == m_head && m_count <= list.GetCount() && list.GetAt(m_count - 1) == m_tail;
    }
    // Packets before this index were taken already.
    size_t Taken() const { return m_count; }
    void Mark(const CmyList<CLON_Packet>& list)
    {
        m_head = list.GetHead();
        m_tail = list.GetTail();
        m_count = list.GetCount();
    }
    void Reset() { *this = CPacketListCursor(); }

private:
    const CLON_Packet* m_head = nullptr;
    const CLON_Packet* m_tail = nullptr;
    size_t m_count = 0;
};
