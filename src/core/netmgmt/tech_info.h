#pragma once
// Technical information: the raw fields of a node record and of an NV as property rows,
// and memory reads and writes by address.

#include <cstdint>
#include <string>
#include <vector>

class CNetMgmt;
class CNetVar;
class CNeuron;

struct CPropertyRow {
    std::string property;
    std::string value;
    bool operator==(const CPropertyRow&) const = default;
};

enum class ECodeTable { BufferSize, BufferCount, RepeatTimer, ReceiveTimer };

// The value a 4-bit code stands for (the low four bits of code are used).
int CodeValue(ECodeTable table, int code);
// code " [" table value "]"; a code outside 0-15 as the code alone.
std::string CodeText(ECodeTable table, int code);

std::vector<CPropertyRow> NodeProperties(const CNeuron& node);
std::vector<CPropertyRow> NvProperties(const CNeuron& node, const CNetVar& nv);

// "Get" needs exactly 4 hex digits; "Set" also exactly 2 x count hex digits of value.
bool IsMemoryGetEnabled(const std::string& address);
bool IsMemorySetEnabled(const std::string& address, const std::string& value, int count);

// count 1-32; node empty: the analyzer's own node. hex gets the bytes on success.
bool MemoryGet(CNetMgmt& nm, const CNeuron* node, const std::string& address, int count, std::string& hex);
bool MemorySet(CNetMgmt& nm, const CNeuron* node, const std::string& address, const std::string& value, int count);
