#pragma once
// The CLON_Packet record of the capture file: versions 0, 1 and 2 are read, 2 is written.

#include <cstdint>
#include <memory>

class CArchive;
class CLON_Packet;

constexpr uint16_t kPacketRecordVersion = 2;

// The record's own fields (the object reference before it is the list's business).
void StorePacket(CArchive& ar, const CLON_Packet& packet);
// nullptr on failure; the archive then carries the reason.
std::unique_ptr<CLON_Packet> LoadPacket(CArchive& ar);
