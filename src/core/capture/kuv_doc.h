#pragma once
// CKuvDoc: the capture document. It owns the capture buffer (packet list, packet
// numbering, trigger number), the recording start time, the packet log writer and the
// other lists of a capture (node database, filters, filter group: added by their owners),
// and it stores and loads them as a capture file.

#include "core/base/my_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/capture/capture_context.h"
#include "core/base/command_id.h"
#include "core/base/view_hints.h"
#include "core/filters/filter_set.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_lookups.h"
#include "core/netmgmt/scan_options.h"
#include "core/netmgmt/scan_target.h"
#include "core/packet/packet_lookup.h"

class CAnalyzerLink;
class CArchive;
class CClock;
struct SLinkState;
class CLON_Packet;
class CPacketLogWriter;
class CKuvDoc;

// The document's views: UpdateAllViews reaches them through this interface, with one of
// the hints of base/view_hints.h.
class CDocObserver {
public:
    virtual ~CDocObserver() = default;
    virtual void OnUpdate(CKuvDoc& doc, int hint, void* object) = 0;
};

// Progress of a long fetch: called with the packets fetched so far and the count asked
// for; returning false cancels (what was fetched stays).
using CFetchProgress = std::function<bool(size_t done, size_t total)>;

// How the last FetchPackets ended.
enum class EFetchEnd {
    Done,        // every record asked for (or waiting) arrived
    Cancelled,   // progress returned false
    LinkFailed,  // a record did not arrive
    TimeLimit,   // the fetch took longer than FetchTimeLimitMs allows
};

// Records fetched from the analyzer and made packets where the link is owned, not yet
// numbered nor in a document: AppendFetched puts them into one.
struct SFetchedBatch {
    // In fetch order; nullptr for a record that could not become a packet.
    std::vector<std::unique_ptr<CLON_Packet>> packets;
    // The status block's packets up to the trigger when the fetch began.
    size_t toTrigger = 0;
    EFetchEnd end = EFetchEnd::Done;
    size_t asked = 0;      // the records the fetch was to bring (no more than were waiting)
    uint32_t limitMs = 0;  // its time limit
};

// What the user is told of a fetch that ended at its time limit ("The fetch ended at its
// time limit of 60 s: 250 of 1000 packets were not fetched."); empty for any other end.
std::string FetchEndText(const SFetchedBatch& batch);

// What FetchAfterStop fetched and, when it did not fetch everything, why.
struct SDrainResult {
    size_t fetched = 0;
    // Empty when the analyzer's buffer was emptied, the limit reached or the fetch
    // cancelled; otherwise the reason for the user.
    std::string problem;
};

class CKuvDoc : public IScanTarget {
public:
    static constexpr size_t kMaxPackets = 10000;
    static constexpr int32_t kPacketNumberModulus = 10000;
    static constexpr uint16_t kFileVersion = 3;
    // The largest capture file read: 10000 packets take about 5 MiB, the node database
    // of a large network a few more.
    static constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

    // A file of another document version (its header otherwise a capture file's): opened
    // as an empty document, or refused.
    enum class EUnknownVersion { kFail, kOpenEmpty };

    explicit CKuvDoc(ICaptureContext& context);
    ~CKuvDoc() override;
    CKuvDoc(const CKuvDoc&) = delete;
    CKuvDoc& operator=(const CKuvDoc&) = delete;

    ICaptureContext& GetContext() const { return m_context; }
    IRunContext& GetRunContext() const override { return m_context; }
    CAnalyzerLink* GetLink() const;

    // --- document life ----------------------------------------------------------------
    // File New: empty contents, and this becomes the current capture document.
    void OnNewDocument();
    // Empties every list and resets the values to those of a new document; clears the
    // current capture document when it is this one.
    void DeleteContents();

    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }
    const std::string& GetPathName() const { return m_pathName; }

    // --- views --------------------------------------------------------------------------
    void AddObserver(CDocObserver* observer);
    void RemoveObserver(CDocObserver* observer);
    void UpdateAllViews(int hint, void* object = nullptr, CDocObserver* sender = nullptr);
    void UpdatePacketView() { UpdateAllViews(kHintSelectLastPacket); }
    // Every packet forgets the nodes it looked up (UpdateAllViews does it for hint 505).
    void ResetNodeCaches() override;

    // --- capture buffer -----------------------------------------------------------------
    CmyList<CLON_Packet>& GetPacketList() { return m_packets; }
    const CmyList<CLON_Packet>& GetPacketList() const { return m_packets; }
    int32_t GetPacketNumber() const { return m_packetNumber; }
    int32_t GetTriggerPacketNumber() const { return m_triggerPacketNumber; }
    // The packet view clears it when the trigger packet has left the buffer.
    void SetTriggerPacketNumber(int32_t n) { m_triggerPacketNumber = n; }
    // A fetch since the last start of recording reached the trigger packet.
    bool IsTriggerSinceStart() const { return m_triggerSinceStart && m_triggerPacketNumber >= 1; }
    int32_t GetPacketsPerGet() const { return m_packetsPerGet; }
    void SetPacketsPerGet(int32_t n) { m_packetsPerGet = n; }
    // Recording start time (calendar seconds); empty when none was set or loaded.
    std::optional<int64_t> GetRecordingStartTime() const { return m_recordingStartTime; }
    void SetRecordingStartTime(std::optional<int64_t> t) { m_recordingStartTime = t; }
    // Packets fetched as bad (flag bit 1) since the document was created or emptied.
    size_t GetBadFetched() const { return m_badFetched; }
    // Fetched records that could not become a packet (shorter than a record, or a frame
    // above 500 bytes); they take a packet number but are not kept.
    size_t GetDroppedRecords() const { return m_droppedRecords; }

    // Fetches up to n packets (no more than the status block shows waiting). Returns the
    // number of records fetched, dropped ones included. progress may cancel between
    // packets; the fetch also ends at FetchTimeLimitMs(n) on the context's clock.
    size_t FetchPackets(size_t n, const CFetchProgress& progress = {});
    // The link's half of FetchPackets: fetches up to n records (no more than the status
    // block shows waiting) within FetchTimeLimitMs and makes them packets; touches no
    // document. progress may cancel between records.
    static SFetchedBatch FetchRecords(CAnalyzerLink& link, CClock& clock, size_t n,
                                      const CFetchProgress& progress = {});
    // The document's half: numbers the batch's packets on from the last number, marks
    // the trigger packet, logs, keeps at most kMaxPackets and records how the fetch
    // ended. Returns the number of records taken, dropped ones included.
    size_t AppendFetched(SFetchedBatch& batch);
    EFetchEnd GetLastFetchEnd() const { return m_lastFetchEnd; }
    // The time a fetch of n records may take: twice what the link's fetch batch (records
    // per second) needs, and at least kMinFetchTimeMs.
    uint32_t FetchTimeLimitMs(size_t n) const;
    static uint32_t FetchTimeLimitMs(CAnalyzerLink* link, size_t n);
    static constexpr uint32_t kMinFetchTimeMs = 60000;
    // After the analyzer was stopped: fetches what it held at the stop (the status block
    // read now; never more than its buffer of 65535 records) and at most limit records,
    // within the fetch time limit. A device that still reports packets waiting after
    // that gets a problem text instead of more fetches.
    SDrainResult FetchAfterStop(size_t limit, const CFetchProgress& progress = {});
    // Removes and destroys the n oldest packets; n = 0 means all.
    void DeletePackets(size_t n);
    // What Delete Packets asks before it deletes a capture that is not saved ("Delete all
    // N packets of this capture?"); empty when there is nothing to ask.
    std::string DeletePacketsQuestion() const;

    // --- recording ------------------------------------------------------------------------
    // mode 0 keep buffer, 1 empty buffer, 2 transaction analysis. Opens a log when
    // logging is on, sets the recording start time, starts the analyzer, and makes this
    // the current capture document. Returns the link's result.
    bool StartRecording(uint8_t mode);
    bool StopRecording();
    // Per-document values handed to the analyzer at every start (owned by the filter
    // group; defaults 1 and 100).
    uint16_t GetOccurrenceCount() const { return m_occurrenceCount; }
    uint16_t GetPostTriggerCount() const { return m_postTriggerCount; }
    void SetOccurrenceCount(uint16_t n) { m_occurrenceCount = n; }
    void SetPostTriggerCount(uint16_t n) { m_postTriggerCount = n; }
    // Whether the document's filters are active in the analyzer (set by the filter layer).
    bool IsFiltersActive() const { return m_filtersActive; }
    // What formatters of this document's packets look nodes and variables up in.
    SPacketLookups GetPacketLookups() const { return m_nodeLookups.Lookups(); }
    void SetFiltersActive(bool on) { m_filtersActive = on; }
    // The filter list and the filter group (capture/filter_doc.h has their commands).
    CFilterSet& GetFilterSet() { return m_filterSet; }
    const CFilterSet& GetFilterSet() const { return m_filterSet; }
    // The node database: node list and domain list (netmgmt/node_db.h).
    CNeuronList& GetNodeList() override { return m_nodes; }
    const CNeuronList& GetNodeList() const { return m_nodes; }
    CDomainList& GetDomainList() override { return m_domains; }
    const CDomainList& GetDomainList() const { return m_domains; }
    // The node the node commands act on (picked in the node list); none when it has left
    // the node list.
    CNeuron* GetCurrentNode() const { return m_nodes.IndexOf(m_currentNode) >= 0 ? m_currentNode : nullptr; }
    void SetCurrentNode(CNeuron* node) { m_currentNode = node; }
    // Options of the network scan (not part of the capture file).
    CScanOptions& GetScanOptions() { return m_scanOptions; }
    const CScanOptions& GetScanOptions() const override { return m_scanOptions; }

    // --- packet log ----------------------------------------------------------------------
    // Opens a log writer when "LOGFILE_ACTIVE" is not 0 and "LOGFILE" is not empty.
    void StartLog();
    void StopLog();
    CPacketLogWriter* GetLogWriter() const { return m_logWriter.get(); }
    // Why the last StartLog opened no log ("<file>: cannot be opened (...)"); empty when
    // it opened one or logging is off.
    const std::string& GetLogError() const { return m_logError; }
    // What went wrong with the log since the last StartLog, kept after StopLog: why it
    // opened no file, else the writer's last failure to open or write; empty when none.
    std::string GetLogFailure() const;
    // Packet lines missing from the log since the last StartLog (kept after StopLog): the
    // writer's lost lines, and every packet fetched while the log could not be opened.
    size_t GetLogLostLines() const;

    // --- commands ------------------------------------------------------------------------
    // Enabling and check state of a capture command (may refresh the link status).
    CCommandState GetCommandState(ECommandId id);
    // The same on a state of the link read elsewhere (no exchange).
    CCommandState GetCommandState(ECommandId id, const SLinkState& link) const;
    // Runs a capture command; false when the id is not one.
    bool OnCommand(ECommandId id);
    // The same, with progress (and cancel) for the fetch commands.
    bool OnCommand(ECommandId id, const CFetchProgress& progress);

    // --- capture file --------------------------------------------------------------------
    // Writes or reads the whole container; on a failed load the archive carries the reason.
    bool Serialize(CArchive& ar);
    // Saves as every output is saved (base/output_file.h): a regular file through a
    // temporary file beside it and a rename, a device or FIFO straight through.
    bool SaveFile(const std::string& path, std::string& error);
    // Saves a copy that could not go where it belonged as a new file named after stem in
    // the fallback directory (output_file::WriteFallbackFile); savedPath is that file.
    bool SaveFallbackCopy(const std::string& stem, std::string& savedPath, std::string& error);
    // SaveFile, and when that fails SaveFallbackCopy: false then, with error naming the
    // failure and where the copy went.
    bool SaveFileOrFallback(const std::string& path, const std::string& stem, std::string& error);
    // Loads into a fresh document and takes its contents on success; on failure this
    // document is untouched and error names the file and the fault. Refused at once,
    // before the file is read whole: what is not a regular file, a file larger than
    // kMaxFileBytes, a file whose leading bytes are not a capture file's ("<path>: not a
    // capture file (a PNG image)"), and by default another document version.
    bool LoadFile(const std::string& path, std::string& error, EUnknownVersion unknown = EUnknownVersion::kFail);
    // The same on bytes in memory (error without a file name).
    bool LoadBytes(const uint8_t* data, size_t size, std::string& error,
                   EUnknownVersion unknown = EUnknownVersion::kFail);
    // The version of the file the last successful load opened as an empty document.
    std::optional<uint16_t> GetUnknownVersion() const { return m_unknownVersion; }
    // Why the leading bytes of a file are not those of a capture file this program reads
    // ("not a capture file (a PNG image)", "capture file version 7 (only versions 2 and 3
    // are read)"); empty when they are: versions 2 and 3,
    // and another version when unknown is kOpenEmpty. data holds the file's first
    // kHeadBytes (fewer only when the file is shorter).
    static constexpr size_t kHeadBytes = 20;
    static std::string HeadRefusal(const uint8_t* data, size_t size, EUnknownVersion unknown);
    std::vector<uint8_t> SaveBytes();

    // The timer settings read by the last load (applied to the context on success).
    std::optional<CTransactionTimers> GetLoadedTimers() const { return m_loadedTimers; }

    // LoadFile of a file to take parts from: the context's timer settings and current
    // capture document stay as they were.
    bool LoadAsSource(const std::string& path, std::string& error);
    // Puts the node database of the capture file at path (a scan) in place of this
    // document's own; the packets stay and find their nodes there. False with error when
    // the file cannot be loaded; the document is then unchanged.
    bool UseNodesOfFile(const std::string& path, std::string& error);

private:
    // Moves the loaded contents of other into this document.
    void TakeContents(CKuvDoc& other);
    // A good fetched or a loaded packet's domain and subnets go into the domain list.
    void RegisterDomain(const CLON_Packet& packet);
    // The lists of the container, in file order. Each writes or reads its object list.
    bool HasNodes() const { return !m_nodes.IsEmpty(); }
    bool HasFilters() const { return m_filterSet.HasFilters(); }
    bool HasGroup() const { return m_filterSet.HasGroup(); }
    bool SerializeNodes(CArchive& ar, bool present);
    bool SerializeFilters(CArchive& ar, bool present);
    bool SerializeGroup(CArchive& ar, bool present);
    bool SerializePackets(CArchive& ar, bool present);

    ICaptureContext& m_context;
    std::vector<CDocObserver*> m_observers;
    bool m_modified = false;
    std::string m_title = "Untitled";
    std::string m_pathName;

    // capture buffer
    CmyList<CLON_Packet> m_packets;
    int32_t m_packetNumber = 0;
    int32_t m_triggerPacketNumber = 0;
    bool m_triggerSinceStart = false;
    int32_t m_packetsPerGet = 100;
    std::optional<int64_t> m_recordingStartTime;
    size_t m_badFetched = 0;
    size_t m_droppedRecords = 0;
    EFetchEnd m_lastFetchEnd = EFetchEnd::Done;

    // recording values of the filter group
    uint16_t m_occurrenceCount = 1;
    uint16_t m_postTriggerCount = 100;
    bool m_filtersActive = false;
    CFilterSet m_filterSet;
    CNeuronList m_nodes;
    CDomainList m_domains;
    CNeuron* m_currentNode = nullptr;
    CScanOptions m_scanOptions;
    mutable CNodeDbLookups m_nodeLookups{m_nodes};

    std::unique_ptr<CPacketLogWriter> m_logWriter;
    std::string m_logError;
    bool m_logWanted = false;        // StartLog meant to log and no StopLog since
    std::string m_closedLogFailure;  // the failure of the writer StopLog destroyed
    size_t m_logLostLines = 0;       // lost by destroyed writers and while none opened
    std::optional<CTransactionTimers> m_loadedTimers;
    std::optional<uint16_t> m_unknownVersion;
};

// Application level: AutoGet toggles the automatic-fetch switch; enabled while the
// link exists and is connected, checked while the switch is on.
CCommandState GetAutoFetchState(const ICaptureContext& context);
CCommandState GetAutoFetchState(const ICaptureContext& context, const SLinkState& link);
void ToggleAutoFetch(ICaptureContext& context);

// One tick of the 1000 ms main timer: forced status refresh, then, when the switch is on,
// packets wait and a current capture document exists, FetchPackets (fetch batch, no more
// than most) into it and UpdatePacketView. Returns the number of packets fetched;
// *statusOk, when given, says whether the status refresh succeeded.
size_t AutoFetchTick(ICaptureContext& context, const CFetchProgress& progress = {}, size_t most = SIZE_MAX,
                     bool* statusOk = nullptr);

// The link's half of a tick, for a caller that owns the link on a thread of its own.
struct SAutoFetchResult {
    bool statusOk = false;
    size_t waiting = 0;    // packets in the analyzer's buffer after the refresh
    bool fetched = false;  // a batch was fetched
    SFetchedBatch batch;
};
// The forced status refresh and, when fetch is asked for and packets wait, FetchRecords
// of the link's fetch batch (no more than most). The caller appends the batch to its
// current capture document and updates its packet view.
SAutoFetchResult AutoFetchRecords(CAnalyzerLink& link, CClock& clock, bool fetch, const CFetchProgress& progress = {},
                                  size_t most = SIZE_MAX);
