#pragma once
// Text forms of the node database shared by the node views, their printing and
// text export, and the CLI.

#include <string>
#include <vector>

class CNeuron;
class CNeuronList;

struct CNodeField {
    int column;  // character column where the field starts
    std::string text;
};

// "%3d/%d" with the subnet and node number of domain entry d; empty when the node
// has no such entry.
std::string NodeDomainText(const CNeuron& node, int d);

// Cell text of the node list's columns 0-4 (Neuron ID, program ID, location,
// domain 0 and domain 1 subnet/node).
std::string NodeListCellText(const CNeuron& node, int column);

// Sort comparison of the node list's column c: < 0, 0 or > 0. Columns 0-2 compare
// their texts without regard to case, columns 3 and 4 the subnet of domain entry 0 or 1
// as a number, then the node number.
int CompareNodesByColumn(const CNeuron& a, const CNeuron& b, int column);
// Find in the node list: whether one of the first four cells (Neuron ID, program ID,
// location, domain 0) contains the text (case-sensitive).
bool NodeRowContains(const CNeuron& node, const std::string& text);

// The fields of a node line in order: upload state (only with withUploadState and
// while the upload is not complete) at 0, Neuron ID at 4, display name at 17, the
// domain entries at 37 and 45 and the self-documentation at 53 where the node has
// them.
std::vector<CNodeField> NodeLineFields(const CNeuron& node, bool withUploadState);

// Node list export line: each field followed by a TAB, no line end.
std::string NodeListExportLine(const CNeuron& node);
// Node text view line: each field padded to its column, no line end.
std::string NodeViewLine(const CNeuron& node);

// The whole export of a node list, one line per node ending with CR LF.
std::string NodeListExportText(const CNeuronList& nodes);
std::string NodeViewText(const CNeuronList& nodes);
