#include "core/stats/traffic_stats.h"

#include "core/packet/lon_packet.h"
#include "core/packet/nm_codes.h"
#include "core/base/text_util.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int64_t kHalfDayMs = 12 * 3600 * 1000LL;

std::string Address(const CLON_Packet& packet, int which)
{
    return std::to_string(packet.GetSubnet(which)) + "/" + std::to_string(packet.GetNode(which));
}

std::string Fixed2(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

// Assigning a fresh object resets the counters, the day count and the time series together; the
// lookups are carried over because names could not be resolved without them.
void CTrafficStats::Clear()
{
    const SPacketLookups lookups = m_lookups;
    *this = CTrafficStats(lookups);
}

const char* CTrafficStats::QualityName(int code)
{
    static const char* const names[4] = {"Q--", "Q+-", "(blank)", "Q++"};
    return code >= 0 && code < 4 ? names[code] : "";
}

void CTrafficStats::Rebuild(const CmyList<CLON_Packet>& packets)
{
    Clear();
    for (const auto& packet : packets)
        AddPacket(*packet);
}

// Counts one packet in the time series. The number of buckets stays limited: when the index would
// pass the limit, neighbours are merged in pairs and the bucket width doubles, so the series
// always spans the whole capture.
void CTrafficStats::AddToBucket(int64_t second)
{
    if (m_firstSecond < 0)
        m_firstSecond = second;
    int64_t offset = second - m_firstSecond;
    if (offset < 0)
        offset = 0;  // a packet a little out of order counts in the first second
    m_lastSecond = std::max(m_lastSecond, m_firstSecond + offset);
    size_t index = static_cast<size_t>(offset / m_bucketSeconds);
    // Merging {3, 1, 4} gives {4, 4}, an odd last bucket moving over alone. After a long gap one
    // doubling may not be enough, so the index is worked out again until it fits.
    while (index >= kMaxBuckets) {
        std::vector<size_t> merged((m_buckets.size() + 1) / 2, 0);
        for (size_t i = 0; i < m_buckets.size(); ++i)
            merged[i / 2] += m_buckets[i];
        m_buckets.swap(merged);
        m_bucketSeconds *= 2;
        index = static_cast<size_t>(offset / m_bucketSeconds);
    }
    if (index >= m_buckets.size())
        m_buckets.resize(index + 1, 0);
    ++m_buckets[index];
}

std::string CTrafficStats::NodeName(const CLON_Packet& packet, int which) const
{
    const std::string address = Address(packet, which);
    const CNeuron* node = packet.FindNode(which, m_lookups.nodes);
    if (!node || !m_lookups.names)
        return address;
    const std::string name = m_lookups.names->GetDisplayName(*node);
    // With a name the key reads "Pump (1/5)", so two nodes of the same name at different addresses
    // stay apart.
    return name.empty() ? address : name + " (" + address + ")";
}

std::string CTrafficStats::VariableName(const CLON_Packet& packet, int selector) const
{
    if (INetVarLookup* netVars = m_lookups.netVars) {
        // the sender's output first, then the receiver's input
        for (int which : {kWhichSource, kWhichDestination}) {
            // A group address stands for several receivers, so there is no single node whose input
            // could give the name.
            if (which == kWhichDestination && packet.GetAddressFormat() == kAddrGroup)
                break;
            const CNeuron* node = packet.FindNode(which, m_lookups.nodes);
            if (!node)
                continue;
            if (const CNetVar* nv = netVars->FindNetVarBySelector(*node, selector))
                return netVars->GetName(*nv) + " (" + NodeName(packet, which) + ")";
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04X", selector);
    // Reached when neither end knows the selector; the sender is part of the text, so equal
    // selectors from different nodes are counted apart.
    return std::string("selector ") + text + " from " + NodeName(packet, kWhichSource);
}

void CTrafficStats::AddPacket(const CLON_Packet& packet)
{
    ++m_packets;
    ++m_quality[packet.GetQuality()];

    const int64_t tod =
        ((packet.GetHour() * 60LL + packet.GetMinute()) * 60 + packet.GetSecond()) * 1000 + packet.GetMillisecond();
    if (m_lastTodMs >= 0 && tod + kHalfDayMs < m_lastTodMs)
        ++m_day;
    m_lastTodMs = tod;
    AddToBucket(m_day * 86400 + tod / 1000);

    if (packet.IsBad()) {
        if (packet.GetFlags() & lon_image::kFlagTooShort)
            ++m_tooShort;
        else
            ++m_crcErrors;
        return;
    }

    const std::string service = packet.GetServiceName();
    ++m_services[service.empty() ? "UNACKD" : service];
    ++m_sources[NodeName(packet, kWhichSource)];

    const uint8_t* data = packet.GetData();
    const int count = packet.GetDataLength();
    const bool response = packet.GetPduFormat() == kPduSpdu && packet.GetPduType() == 2;
    const char* kind = kKindOther;
    if (packet.GetPduFormat() == kPduAuth || !data || count <= 0) {
        kind = kKindOther;
    } else if (response) {
        kind = kKindResponse;
    } else if (data[0] & 0x80) {
        if (data[0] & 0x40) {
            kind = kKindNvPoll;
        } else {
            kind = kKindNvUpdate;
            if (count >= 2)
                ++m_variables[VariableName(packet, ((data[0] & 0x3F) << 8) | data[1])];
        }
    } else if (IsNmCode(data[0])) {
        kind = kKindManagement;
    } else if (IsNdCode(data[0])) {
        kind = kKindDiagnostics;
    }
    ++m_kinds[kind];
}

int64_t CTrafficStats::GetSpanSeconds() const
{
    // Both end seconds count: packets in seconds 10 and 12 span 3 seconds, and a single packet
    // spans 1, so the average has no zero divisor once there is a packet.
    return m_firstSecond < 0 ? 0 : m_lastSecond - m_firstSecond + 1;
}

double CTrafficStats::GetAverageRate() const
{
    const int64_t span = GetSpanSeconds();
    return span > 0 ? static_cast<double>(m_packets) / static_cast<double>(span) : 0.0;
}

size_t CTrafficStats::GetPeakBucket() const
{
    // The peak is per bucket, not per second, which is why ReportText prints the bucket width
    // beside it.
    return m_buckets.empty() ? 0 : *std::max_element(m_buckets.begin(), m_buckets.end());
}

std::vector<SStatsCount> CTrafficStats::Sorted(const std::map<std::string, size_t>& counts)
{
    std::vector<SStatsCount> list;
    list.reserve(counts.size());
    for (const auto& [name, count] : counts)
        list.push_back({name, count});
    // The map delivers names in order and the stable sort keeps that order among equal counts: A
    // 2, B 5, C 2 becomes B, A, C.
    std::stable_sort(list.begin(), list.end(),
                     [](const SStatsCount& a, const SStatsCount& b) { return a.count > b.count; });
    return list;
}

std::string CTrafficStats::CsvText() const
{
    std::string csv = "section,item,value\r\n";
    // Only the item goes through CsvField, since it can hold node and variable names; sections are
    // fixed words and values are numbers.
    const auto row = [&csv](const char* section, const std::string& item, const std::string& value) {
        csv += section;
        csv += ',';
        csv += CsvField(item);
        csv += ',';
        csv += value;
        csv += "\r\n";
    };
    row("summary", "packets", std::to_string(m_packets));
    row("summary", "good", std::to_string(GetGood()));
    row("summary", "CRC errors", std::to_string(m_crcErrors));
    row("summary", "too short", std::to_string(m_tooShort));
    row("summary", "seconds", std::to_string(GetSpanSeconds()));
    row("summary", "average per second", Fixed2(GetAverageRate()));
    row("summary", "bucket seconds", std::to_string(m_bucketSeconds));
    for (int q = 0; q < 4; ++q)
        row("quality", QualityName(q), std::to_string(m_quality[q]));
    for (const auto& c : ByService())
        row("service", c.name, std::to_string(c.count));
    for (const auto& c : BySource())
        row("source", c.name, std::to_string(c.count));
    for (const auto& c : ByKind())
        row("kind", c.name, std::to_string(c.count));
    for (const auto& c : ByVariable())
        row("variable", c.name, std::to_string(c.count));
    // The item is the second at which the bucket starts, counted from the first packet: with a
    // width of 4, bucket 3 is listed as 12.
    for (size_t i = 0; i < m_buckets.size(); ++i)
        row("rate", std::to_string(static_cast<int64_t>(i) * m_bucketSeconds), std::to_string(m_buckets[i]));
    return csv;
}

std::string CTrafficStats::ReportText() const
{
    std::string text;
    text += "Packets: " + std::to_string(m_packets) + " (good " + std::to_string(GetGood()) + ", CRC errors " +
            std::to_string(m_crcErrors) + ", too short " + std::to_string(m_tooShort) + ")\n";
    text += "Time: " + std::to_string(GetSpanSeconds()) + " s, average " + Fixed2(GetAverageRate()) +
            " packets/s, peak " + std::to_string(GetPeakBucket()) + " packets in " + std::to_string(m_bucketSeconds) +
            " s\n";
    text += "Line quality:";
    for (int q = 0; q < 4; ++q)
        text += std::string(q ? ", " : " ") + QualityName(q) + " " + std::to_string(m_quality[q]);
    text += "\n";
    const auto table = [&text](const char* title, const std::vector<SStatsCount>& list) {
        text += std::string("\n") + title + ":\n";
        for (const auto& c : list) {
            char count[24];
            std::snprintf(count, sizeof count, "%8zu  ", c.count);
            text += count + c.name + "\n";
        }
    };
    table("Services", ByService());
    table("Sources", BySource());
    table("Message kinds", ByKind());
    table("NV updates by variable", ByVariable());
    text += "\nPackets per " + std::to_string(m_bucketSeconds) + " s from the first packet:\n";
    for (size_t i = 0; i < m_buckets.size(); ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "%8lld  %zu\n", static_cast<long long>(i) * m_bucketSeconds, m_buckets[i]);
        text += line;
    }
    return text;
}

// ---- follower -------------------------------------------------------------------------------

CTrafficStatsFollower::CTrafficStatsFollower(CKuvDoc& doc) : m_doc(doc), m_stats(doc.GetPacketLookups())
{
    // Registers first, then counts the packets the document already holds.
    m_doc.AddObserver(this);
    Sync();
}

CTrafficStatsFollower::~CTrafficStatsFollower()
{
    // Once detached, the document is not touched again, neither here nor in Sync.
    if (m_attached)
        m_doc.RemoveObserver(this);
}

bool CTrafficStatsFollower::Sync()
{
    if (!m_attached)
        return false;
    const CmyList<CLON_Packet>& list = m_doc.GetPacketList();
    // The lookups have to be renewed before any packet is counted, because AddPacket resolves
    // names at once.
    m_stats.SetLookups(m_doc.GetPacketLookups());
    const bool appended = m_cursor.OnlyAppended(list, m_stats.GetPackets() != 0);
    if (appended) {
        for (size_t i = m_cursor.Taken(); i < list.GetCount(); ++i)
            m_stats.AddPacket(*list.GetAt(i));
    } else {
        m_stats.Rebuild(list);
    }
    // Marked only after counting, so that the next call starts behind the packets taken here.
    m_cursor.Mark(list);
    return appended;
}

void CTrafficStatsFollower::OnUpdate(CKuvDoc&, int hint, void*)
{
    if (hint == kHintShowProperties || hint == kHintFiltersChanged)
        return;
    if (hint == kHintNodeDatabase) {  // names change: count again
        m_cursor.Reset();
        m_stats.Clear();
    }
    Sync();
    if (onChanged)
        onChanged();
}
