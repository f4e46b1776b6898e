#pragma once
// The node database as the packet model's lookups: nodes by address and Neuron ID,
// their display names, and network variables by selector with names and values.

#include "core/netmgmt/snvt_format.h"
#include "core/packet/packet_lookup.h"

#include <functional>
#include <string>

class CNeuronList;

class CNodeDbLookups : public INodeLookup, public INodeNames, public INetVarLookup {
public:
    // Value text of an NV's stored value; without one the SNVT formatter gives it.
    using ValueFormatter = std::function<std::string(const CNetVar& nv)>;

    explicit CNodeDbLookups(const CNeuronList& nodes, ValueFormatter formatter = {})
        : m_nodes(nodes), m_formatter(std::move(formatter))
    {}

    void SetValueFormatter(ValueFormatter formatter) { m_formatter = std::move(formatter); }

    // INodeLookup
    CNeuron* FindByAddress(int subnet, int node, int domainLength, const uint8_t* domainId) const override;
    CNeuron* FindByNeuronId(const uint8_t neuronId[6]) const override;
    // INodeNames
    std::string GetDisplayName(const CNeuron& node) const override;
    // INetVarLookup
    CNetVar* FindNetVarBySelector(const CNeuron& node, int selector) const override;
    std::string GetName(const CNetVar& nv) const override;
    int GetLength(const CNetVar& nv) const override;
    void StoreValue(CNetVar& nv, const uint8_t* bytes, int count) override;
    std::string FormatValue(const CNetVar& nv) const override;

    // All three, for a formatter.
    SPacketLookups Lookups() { return {this, this, this}; }

private:
    const CNeuronList& m_nodes;
    ValueFormatter m_formatter;
    CSNVTioFmt m_snvt;
};
