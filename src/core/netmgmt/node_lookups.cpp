#include "core/netmgmt/node_lookups.h"

#include "core/netmgmt/node_db.h"

CNeuron* CNodeDbLookups::FindByAddress(int subnet, int node, int domainLength, const uint8_t* domainId) const
{
    return m_nodes.FindByAddress(0, subnet, node, domainLength, domainId);
}

CNeuron* CNodeDbLookups::FindByNeuronId(const uint8_t neuronId[6]) const
{
    return m_nodes.FindByNeuronId(neuronId);
}

std::string CNodeDbLookups::GetDisplayName(const CNeuron& node) const
{
    return node.GetDisplayName();
}

CNetVar* CNodeDbLookups::FindNetVarBySelector(const CNeuron& node, int selector) const
{
    return node.FindNetVarBySelector(selector);
}

std::string CNodeDbLookups::GetName(const CNetVar& nv) const
{
    return nv.GetName();
}

int CNodeDbLookups::GetLength(const CNetVar& nv) const
{
    return nv.GetLength();
}

void CNodeDbLookups::StoreValue(CNetVar& nv, const uint8_t* bytes, int count)
{
    nv.SetValue(bytes, count);
}

std::string CNodeDbLookups::FormatValue(const CNetVar& nv) const
{
    return m_formatter ? m_formatter(nv) : nv.FormatValue(m_snvt);
}
