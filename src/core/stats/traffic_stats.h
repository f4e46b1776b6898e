#pragma once
// Traffic statistics of a capture: packets per second over the capture's time, counts by
// service, by source node, by message kind (NV updates by variable), bad frames and line
// quality. CTrafficStats accumulates packet by packet (AddPacket) and can be rebuilt from
// a packet list; CTrafficStatsFollower keeps one up to date with a document's packets
// through its view updates. Both front ends print and draw these figures.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/capture/kuv_doc.h"
#include "core/base/my_list.h"
#include "core/capture/packet_list_cursor.h"
#include "core/packet/packet_lookup.h"

class CLON_Packet;

struct SStatsCount {
    std::string name;
    size_t count = 0;
};

class CTrafficStats {
public:
    // Past this many buckets two neighbours merge and the bucket width doubles.
    static constexpr size_t kMaxBuckets = 4096;

    // Names of nodes and variables come from the lookups (any may be null).
    explicit CTrafficStats(SPacketLookups lookups = {}) : m_lookups(lookups) {}
    void SetLookups(SPacketLookups lookups) { m_lookups = lookups; }

    void Clear();
    void AddPacket(const CLON_Packet& packet);
    void Rebuild(const CmyList<CLON_Packet>& packets);

    size_t GetPackets() const { return m_packets; }
    size_t GetGood() const { return m_packets - m_crcErrors - m_tooShort; }
    size_t GetCrcErrors() const { return m_crcErrors; }
    size_t GetTooShort() const { return m_tooShort; }
    // Line quality code 0-3 ("Q--", "Q+-", blank, "Q++") of every packet.
    size_t GetQuality(int code) const { return code >= 0 && code < 4 ? m_quality[code] : 0; }
    static const char* QualityName(int code);

    // Packets per bucket from the first packet's second on; each bucket spans
    // GetBucketSeconds() seconds. A time of day that runs back by more than 12 hours
    // passed midnight.
    const std::vector<size_t>& GetBuckets() const { return m_buckets; }
    int GetBucketSeconds() const { return m_bucketSeconds; }
    // Seconds from the first packet's second to the last one's, plus one; 0 when empty.
    int64_t GetSpanSeconds() const;
    double GetAverageRate() const;
    size_t GetPeakBucket() const;

    // Largest count first, then by name.
    std::vector<SStatsCount> ByService() const { return Sorted(m_services); }
    std::vector<SStatsCount> BySource() const { return Sorted(m_sources); }
    std::vector<SStatsCount> ByKind() const { return Sorted(m_kinds); }
    std::vector<SStatsCount> ByVariable() const { return Sorted(m_variables); }

    // "section,item,value" lines (CR LF), with a header line; names quoted as needed.
    std::string CsvText() const;
    // The figures as the CLI prints them.
    std::string ReportText() const;

    // Message kinds.
    static constexpr const char* kKindNvUpdate = "NV update";
    static constexpr const char* kKindNvPoll = "NV poll";
    static constexpr const char* kKindManagement = "network management";
    static constexpr const char* kKindDiagnostics = "network diagnostics";
    static constexpr const char* kKindResponse = "response";
    static constexpr const char* kKindOther = "other";

private:
    static std::vector<SStatsCount> Sorted(const std::map<std::string, size_t>& counts);
    void AddToBucket(int64_t second);
    std::string NodeName(const CLON_Packet& packet, int which) const;
    std::string VariableName(const CLON_Packet& packet, int selector) const;

    SPacketLookups m_lookups;
    size_t m_packets = 0;
    size_t m_crcErrors = 0;
    size_t m_tooShort = 0;
    size_t m_quality[4] = {};
    std::map<std::string, size_t> m_services;
    std::map<std::string, size_t> m_sources;
    std::map<std::string, size_t> m_kinds;
    std::map<std::string, size_t> m_variables;
    std::vector<size_t> m_buckets;
    int m_bucketSeconds = 1;
    int64_t m_firstSecond = -1;  // capture second of the first packet
    int64_t m_lastSecond = -1;
    int64_t m_lastTodMs = -1;
    int64_t m_day = 0;
};

// Keeps statistics of a document's packets: packets appended since the last update
// are added, any other change (deleted packets, a new node database, a reload)
// rebuilds. onChanged is called after every update.
class CTrafficStatsFollower : public CDocObserver {
public:
    explicit CTrafficStatsFollower(CKuvDoc& doc);
    ~CTrafficStatsFollower() override;
    CTrafficStatsFollower(const CTrafficStatsFollower&) = delete;
    CTrafficStatsFollower& operator=(const CTrafficStatsFollower&) = delete;

    const CTrafficStats& Stats() const { return m_stats; }
    // Brings the statistics up to date with the packet list; true when packets were
    // only appended (an incremental update).
    bool Sync();
    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;
    // The document is going away: stop following it (the destructor then leaves it alone).
    void Detach() { m_attached = false; }

    std::function<void()> onChanged;

private:
    CKuvDoc& m_doc;
    CTrafficStats m_stats;
    CPacketListCursor m_cursor;
    bool m_attached = true;
};
