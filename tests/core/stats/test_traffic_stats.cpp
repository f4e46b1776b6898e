// Traffic statistics: counts by service, source, kind and variable, bad frames and
// line quality, packets per second across midnight and over long captures, CSV, and
// a document follower that adds appended packets and rebuilds after other changes.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/stats/traffic_stats.h"
#include "tests/core/interchange/lon_frames.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using lon_frames::FrameBytes;
using lon_frames::MakePacket;

size_t CountOf(const std::vector<SStatsCount>& list, const std::string& name)
{
    for (const auto& c : list)
        if (c.name == name)
            return c.count;
    return 0;
}

TEST(TrafficStats, CountsEveryFigure)
{
    CmyList<CLON_Packet> list;
    lon_frames::AddAllForms(list);
    list.AddTail(MakePacket(FrameBytes("00 00 01 85 00 03 80 01"), 20, 10, 0, 3, 0, 0x02));        // CRC error
    list.AddTail(MakePacket(FrameBytes("00 00 01"), 21, 10, 0, 3, 0, 0x33));                       // too short
    list.AddTail(MakePacket(FrameBytes("00 00 01 85 00 03 80 01 00 01"), 22, 10, 0, 3, 0, 0x10));  // Q+-
    CTrafficStats stats;
    stats.Rebuild(list);

    EXPECT_EQ(stats.GetPackets(), 13u);
    EXPECT_EQ(stats.GetGood(), 11u);
    EXPECT_EQ(stats.GetCrcErrors(), 1u);
    EXPECT_EQ(stats.GetTooShort(), 1u);
    EXPECT_EQ(stats.GetQuality(1), 1u);
    EXPECT_EQ(stats.GetQuality(2), 10u);
    EXPECT_EQ(stats.GetQuality(0), 1u);
    EXPECT_EQ(stats.GetQuality(3), 1u);

    const auto services = stats.ByService();
    EXPECT_EQ(CountOf(services, "ACKD"), 2u);
    for (const char* s : {"UACKD_RPT", "REQUEST", "ACK", "RESPONSE", "CHALL", "REMINDER", "REM/MSG"})
        EXPECT_EQ(CountOf(services, s), 1u) << s;
    EXPECT_EQ(CountOf(services, "UNACKD"), 2u);  // bare APDUs

    EXPECT_EQ(CountOf(stats.BySource(), "1/5"), 6u);
    EXPECT_EQ(CountOf(stats.BySource(), "3/2"), 1u);

    const auto kinds = stats.ByKind();
    EXPECT_EQ(CountOf(kinds, CTrafficStats::kKindNvUpdate), 3u);
    EXPECT_EQ(CountOf(kinds, CTrafficStats::kKindManagement), 3u);  // read memory twice, service pin
    EXPECT_EQ(CountOf(kinds, CTrafficStats::kKindDiagnostics), 1u);
    EXPECT_EQ(CountOf(kinds, CTrafficStats::kKindResponse), 1u);
    EXPECT_EQ(CountOf(kinds, CTrafficStats::kKindOther), 3u);  // ACK, reminder, challenge
    EXPECT_EQ(CountOf(stats.ByVariable(), "selector 0001 from 1/5"), 2u);
    EXPECT_EQ(CountOf(stats.ByVariable(), "selector 0102 from 1/6"), 1u);

    // ten packets 250 ms apart from 10:00:00, three more at 10:00:03
    EXPECT_EQ(stats.GetBuckets(), (std::vector<size_t>{4, 4, 2, 3}));
    EXPECT_EQ(stats.GetSpanSeconds(), 4);
    EXPECT_DOUBLE_EQ(stats.GetAverageRate(), 13.0 / 4);
    EXPECT_EQ(stats.GetPeakBucket(), 4u);
}

TEST(TrafficStats, SecondsRunOnAcrossMidnightAndWidenOnLongCaptures)
{
    CTrafficStats stats;
    const std::vector<uint8_t> frame = FrameBytes("00 00 01 85 00 03 80 01 12 34");
    stats.AddPacket(*MakePacket(frame, 1, 23, 59, 59, 500));
    stats.AddPacket(*MakePacket(frame, 2, 0, 0, 1, 0));
    EXPECT_EQ(stats.GetBuckets(), (std::vector<size_t>{1, 0, 1}));
    EXPECT_EQ(stats.GetSpanSeconds(), 3);

    // more seconds than buckets: neighbours merge until the span fits
    CTrafficStats wide;
    wide.AddPacket(*MakePacket(frame, 1, 1, 0, 0, 0));
    wide.AddPacket(*MakePacket(frame, 2, 1, 0, 1, 0));
    wide.AddPacket(*MakePacket(frame, 3, 4, 0, 0, 0));  // 10800 s later
    EXPECT_EQ(wide.GetBucketSeconds(), 4);
    ASSERT_EQ(wide.GetBuckets().size(), 10800u / 4 + 1);
    EXPECT_EQ(wide.GetBuckets().front(), 2u);
    EXPECT_EQ(wide.GetBuckets().back(), 1u);
    EXPECT_EQ(wide.GetPackets(), 3u);
}

// Lookups that know node 1/5 as "Boiler, north" with variable selector 1 "nvoTemp".
class CNamedLookups : public INodeLookup, public INodeNames, public INetVarLookup {
public:
    CNeuron* FindByAddress(int subnet, int node, int, const uint8_t*) const override
    {
        return subnet == 1 && node == 5 ? Node() : nullptr;
    }
    CNeuron* FindByNeuronId(const uint8_t*) const override { return nullptr; }
    std::string GetDisplayName(const CNeuron&) const override { return "Boiler, north"; }
    CNetVar* FindNetVarBySelector(const CNeuron&, int selector) const override
    {
        return selector == 1 ? reinterpret_cast<CNetVar*>(const_cast<unsigned char*>(m_nv)) : nullptr;
    }
    std::string GetName(const CNetVar&) const override { return "nvoTemp"; }
    int GetLength(const CNetVar&) const override { return 2; }
    void StoreValue(CNetVar&, const uint8_t*, int) override {}
    std::string FormatValue(const CNetVar&) const override { return ""; }

private:
    // Stand-ins for records that are never read, only passed back by reference.
    CNeuron* Node() const { return reinterpret_cast<CNeuron*>(const_cast<unsigned char*>(m_node)); }
    alignas(std::max_align_t) unsigned char m_node[16] = {};
    alignas(std::max_align_t) unsigned char m_nv[16] = {};
};

TEST(TrafficStats, NamesFromTheNodeDatabaseAndCsvQuoting)
{
    CNamedLookups names;
    CTrafficStats stats(SPacketLookups{&names, &names, &names});
    stats.AddPacket(*MakePacket(FrameBytes("00 00 01 85 00 03 80 01 12 34"), 1, 8, 0, 0, 0));
    EXPECT_EQ(CountOf(stats.BySource(), "Boiler, north (1/5)"), 1u);
    EXPECT_EQ(CountOf(stats.ByVariable(), "nvoTemp (Boiler, north (1/5))"), 1u);

    const std::string csv = stats.CsvText();
    EXPECT_EQ(csv.rfind("section,item,value\r\nsummary,packets,1\r\n", 0), 0u) << csv;
    EXPECT_NE(csv.find("\r\nsource,\"Boiler, north (1/5)\",1\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nrate,0,1\r\n"), std::string::npos) << csv;
    EXPECT_NE(stats.ReportText().find("Packets: 1 (good 1, CRC errors 0, too short 0)\n"), std::string::npos);
}

TEST(TrafficStats, FollowerAddsAppendedPacketsAndRebuildsOtherwise)
{
    CAppContext context;
    CKuvDoc doc(context);
    CTrafficStatsFollower follower(doc);
    int changes = 0;
    follower.onChanged = [&changes] { ++changes; };
    EXPECT_EQ(follower.Stats().GetPackets(), 0u);

    const std::vector<uint8_t> frame = FrameBytes("00 00 01 85 00 03 80 01 12 34");
    for (int i = 1; i <= 3; ++i)
        doc.GetPacketList().AddTail(MakePacket(frame, i, 9, 0, i, 0));
    doc.UpdateAllViews(3);
    EXPECT_EQ(follower.Stats().GetPackets(), 3u);
    EXPECT_EQ(changes, 1);

    doc.GetPacketList().AddTail(MakePacket(frame, 4, 9, 0, 9, 0));
    EXPECT_TRUE(follower.Sync());
    EXPECT_EQ(follower.Stats().GetPackets(), 4u);

    doc.DeletePackets(2);  // the oldest leave: counted again from what is left
    EXPECT_FALSE(follower.Sync());
    EXPECT_EQ(follower.Stats().GetPackets(), 2u);
    EXPECT_EQ(follower.Stats().GetSpanSeconds(), 7);

    doc.DeletePackets(0);
    doc.UpdateAllViews(0);
    EXPECT_EQ(follower.Stats().GetPackets(), 0u);
    EXPECT_TRUE(follower.Stats().GetBuckets().empty());
}

}  // namespace
