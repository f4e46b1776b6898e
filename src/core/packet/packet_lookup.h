#pragma once
// What the packet formatter needs from the node database and the SNVT value formatter:
// node display names, network variables by selector, their names, lengths and value
// texts. Each is optional; without one the formatter shows the numbers alone.
//
// Node and variable records are opaque here (CNeuron, CNetVar of the node database).

#include "core/packet/lon_packet.h"

#include <cstdint>
#include <string>

class CNetVar;  // network-variable record of the node database

// Display name of a node record (GetDisplayName of the node database).
class INodeNames {
public:
    virtual ~INodeNames() = default;
    virtual std::string GetDisplayName(const CNeuron& node) const = 0;
};

// Network variables of a node record, for the variable text of NV messages.
class INetVarLookup {
public:
    virtual ~INetVarLookup() = default;
    // The node's variable with this selector (0-0x3FFF), or nullptr.
    virtual CNetVar* FindNetVarBySelector(const CNeuron& node, int selector) const = 0;
    virtual std::string GetName(const CNetVar& nv) const = 0;
    // Value length in bytes.
    virtual int GetLength(const CNetVar& nv) const = 0;
    // Stores the bytes seen in a message as the variable's value (what Poll also fills).
    virtual void StoreValue(CNetVar& nv, const uint8_t* bytes, int count) = 0;
    // Value text of the stored value ("" when there is none to show).
    virtual std::string FormatValue(const CNetVar& nv) const = 0;
};

// The three lookups together, as a formatter takes them. Any member may be null.
struct SPacketLookups {
    const INodeLookup* nodes = nullptr;
    const INodeNames* names = nullptr;
    INetVarLookup* netVars = nullptr;
};
