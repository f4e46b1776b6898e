#pragma once
// The CNeuron and CNetVar records of the capture file, and the node list as an object
// list of CNeuron (count, then one object reference per node).

#include <memory>

class CArchive;
class CDomainList;
class CNetVar;
class CNeuron;
class CNeuronList;

void StoreNetVar(CArchive& ar, const CNetVar& nv);
// Reads the record that follows the class information of a CNetVar.
bool LoadNetVar(CArchive& ar, CNetVar& nv);

void StoreNeuron(CArchive& ar, const CNeuron& node);
// Reads the record that follows the class information of a CNeuron, its NV list
// included (the NV records take the node as theirs). With a domain list, the node's
// domain entries 0 and 1 are then added to it.
bool LoadNeuron(CArchive& ar, CNeuron& node, CDomainList* domains);

// The node list as an object list.
void StoreNeuronList(CArchive& ar, const CNeuronList& nodes);
// Appends the loaded nodes to nodes (their owner); false with the archive's reason on
// a malformed or truncated list.
bool LoadNeuronList(CArchive& ar, CNeuronList& nodes, CDomainList* domains);
