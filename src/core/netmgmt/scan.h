#pragma once
// The network scan and upload: step 0 finds the nodes (the analyzer's seen list, then
// Respond to Query / Query ID broadcasts), every further step uploads one node of the
// document's node list into its CNeuron and CNetVar records. Upload errors and the test
// log go to the context's report collector.

#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/scan_target.h"
#include "core/netmgmt/snvt_format.h"

#include <cstdint>
#include <string>

class CDomainList;
class CNeuron;
class CNeuronList;
class CNetVar;

// Upload states of a node, in the order the upload reaches them.
namespace upload_state {
inline constexpr int kNone = 0;
inline constexpr int kReadOnly = 11;
inline constexpr int kDomains = 106;
inline constexpr int kLocation = 12;
inline constexpr int kAddressTable = 103;
inline constexpr int kNvConfig = 104;
inline constexpr int kSelfId = 14;
inline constexpr int kNvFixed = 16;
inline constexpr int kComplete = 255;
}  // namespace upload_state

// One extension record of the self-identification data, as found at a position.
struct SExtensionRecord {
    int next = 0;  // position after the record
    bool hasName = false;
    std::string name;
    bool hasSelfDoc = false;
    std::string selfDoc;
    bool hasArrayCount = false;
    int arrayCount = 0;
};

class CNetworkScan {
public:
    static constexpr int kIdListBytes = 304;  // at most 50 IDs
    static constexpr int kMaxSeenIds = 50;
    static constexpr int kDocBufferSize = 32768;
    static constexpr int kDescriptorBufferSize = 8192;
    static constexpr int kMaxHostNetVars = 4096;
    // Query ID rounds in a row that bring no new node before the selector is taken as
    // answered by nobody (a node that keeps answering although told not to).
    static constexpr int kIdleRoundLimit = 3;
    // Query ID rounds of one FastScan at most, whatever the channel does.
    static constexpr int kMaxQueryRounds = 1024;
    // Reads of the seen list after one Query ID answer at most.
    static constexpr int kMaxSeenListReads = 16;
    // The nodes one domain can address (255 subnets of 127 nodes): step 0 takes no more.
    static constexpr int kMaxNodes = 255 * 127;
    // Every step ends within this time; no exchange of the link runs past it.
    static constexpr std::uint32_t kStepTimeLimitMs = 600000;

    explicit CNetworkScan(IScanTarget& doc);

    // Step 0 finds the nodes; step k (1 to the node count) uploads node k - 1. A step
    // beyond the node count fails, and so do a step 0 whose FastScan fails and an upload
    // step without a connected link.
    bool ScanStep(int step);
    // The same for a scan whose upload works on a copy: step k uploads node index of the
    // document's node list.
    bool ScanStep(int step, int index);
    // Why the last failed step failed when the scan knows better than "the link failed";
    // empty otherwise.
    const std::string& GetFailure() const { return m_failure; }
    // Fills nodes from the analyzer's seen list and, unless listOnly, from Query ID.
    // Fails when reading the seen list loses the link.
    bool FastScan(CNeuronList& nodes, bool listOnly, int subnet);
    // Uploads node index of the document's node list; its own failures only stop that
    // node and are reported, so the result is true.
    bool UploadNode(int index);

    // The domains of an uploaded node into a domain list, as a finished upload adds them.
    static void AddNodeDomains(CDomainList& domains, const CNeuron& node);

    // The report line of an upload error: Neuron ID, blank, text. A line starting with
    // 1-5 gets a leading blank so that the report does not take the digit as its level.
    static std::string UploadErrorLine(const CNeuron& node, const std::string& text);
    // The extension record at position of area (size bytes); reads stay inside it.
    static SExtensionRecord ParseExtensionRecord(const std::uint8_t* area, int size, int position);

    CNetMgmt& GetNetMgmt() { return m_nm; }

private:
    bool RunStep(int step, int index);
    bool IsStepTimeOver() const;
    // Adds a node unless the list holds kMaxNodes already; false (with the failure) then.
    bool AddFoundNode(CNeuronList& nodes, const std::uint8_t identity[14]);
    bool UploadSelfId(CNeuron& node, std::uint8_t* docArea, std::uint8_t* descriptors);
    void ApplyExtensionRecord(CNetVar& nv, const SExtensionRecord& record, int element) const;

    // Scan messages (tag 1); each returns the completion code.
    int RespondOnBroadcast(int subnet);
    int RespondOff(const std::uint8_t id[6], int subnet);
    int QueryId(int selector, int subnet);
    // The analyzer's seen list into ids (kIdListBytes); the number of whole IDs.
    int ReadSeenList(std::uint8_t* ids);
    bool IsAnalyzerId(const std::uint8_t id[6]) const;
    // The link exists and has its line.
    bool IsLinkUp() const;

    void Report(const CNeuron& node, const std::string& text);
    void ReportLine(const std::string& line);
    bool IsTestLog() const;
    void TestLine(const std::string& line);
    void TestNumber(const std::string& label, long value);
    void TestHex(const std::string& label, const std::uint8_t* bytes, int count);

    IScanTarget& m_doc;
    CNetMgmt m_nm;
    CSNVTioFmt m_snvt;
    std::string m_failure;
    std::uint32_t m_stepStart = 0;  // clock ticks at the start of the running step
};
