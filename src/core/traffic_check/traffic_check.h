#pragma once
// Observed traffic against the uploaded configuration: what a capture shows that the node
// database does not expect (or the other way round).
//
// Configured but silent: bound outputs that sent no update, nodes from which no frame
// came, groups whose members never acknowledged. Traffic nobody is configured for: NV
// updates and polls to an address, group or selector no uploaded node receives; frames
// from a source no uploaded node has. Conflicts: two Neuron IDs behind one subnet/node
// (service pins, Query ID answers, answers to Neuron-ID-addressed messages), NV updates
// of another length than the variable's, frames in a domain the sending node does not
// have. Delivery: bindings whose acknowledged updates fail or need retries above a share.
//
// Each finding is one report line naming the nodes by display name and address, with the
// packet numbers that show it. The check reads a whole packet list at once (it pairs
// transactions through the transaction tracker first).

#include "core/base/my_list.h"
#include "core/packet/lon_packet.h"

#include <cstdint>
#include <string>
#include <vector>

class CKuvDoc;
class CNetVar;
class CNeuron;
class CNeuronList;
class CReportLog;

enum class ETrafficFinding : int {
    kSilentOutput,   // bound output NV without an update
    kSilentNode,     // node of the database without a frame
    kSilentGroup,    // acknowledged group messages that no member acknowledged
    kUnreceived,     // NV update or poll that no uploaded node receives
    kUnknownDevice,  // frames from a source no uploaded node has
    kTwoNeuronIds,   // two Neuron IDs behind one subnet/node
    kWrongLength,    // NV update of another length than the database's
    kForeignDomain,  // a node's frames in a domain it is not configured for
    kLossyBinding,   // acknowledged updates failing or retried above the share
    kCount
};

// The name on the command line ("silent-output", ...) and the label that starts the
// finding's line ("Silent output").
const char* TrafficFindingName(ETrafficFinding kind);
const char* TrafficFindingLabel(ETrafficFinding kind);
// The kind of a command-line name; false when there is none.
bool TrafficFindingFromName(const std::string& name, ETrafficFinding& kind);

struct STrafficCheckOptions {
    static constexpr int kDefaultLossyPercent = 10;

    unsigned kinds = (1u << static_cast<int>(ETrafficFinding::kCount)) - 1;  // bit per kind
    int lossyPercent = kDefaultLossyPercent;  // share of failed or retried updates above which a binding is lossy

    bool Has(ETrafficFinding kind) const { return (kinds >> static_cast<int>(kind)) & 1u; }
    void Set(ETrafficFinding kind, bool on)
    {
        const unsigned bit = 1u << static_cast<int>(kind);
        kinds = on ? (kinds | bit) : (kinds & ~bit);
    }
};

struct STrafficFinding {
    ETrafficFinding kind = ETrafficFinding::kSilentOutput;
    std::string text;                     // the line without its level mark
    std::vector<const CNeuron*> nodes;    // nodes of the database concerned
    std::vector<const CNetVar*> netVars;  // their variables concerned
    std::vector<int32_t> packets;         // every packet that shows it
};

struct STrafficReport {
    size_t packets = 0;
    int nodesSeen = 0;
    std::string header;  // how much traffic was looked at
    std::vector<STrafficFinding> findings;

    // The findings' texts that concern a node (any of its variables too) or one variable.
    std::vector<std::string> TextsFor(const CNeuron& node) const;
    std::vector<std::string> TextsFor(const CNetVar& nv) const;
};

// The check of packets against nodes. The packets' node caches are not used.
STrafficReport CheckTraffic(const CmyList<CLON_Packet>& packets, const CNeuronList& nodes,
                            const STrafficCheckOptions& options = {});

// The section is for documents with packets and nodes.
bool HasTrafficSection(const CKuvDoc& doc);

// "Traffic against configuration", the header and one line per finding (level 1).
// Returns the number of findings.
int AppendTrafficSection(CReportLog& report, const STrafficReport& result);

// The numbers as a finding lists them: "packet 5", "packets 5, 9" and, past ten,
// "packets 1, 2, ..., 10 and 7 more".
std::string TrafficPacketText(const std::vector<int32_t>& packets);
