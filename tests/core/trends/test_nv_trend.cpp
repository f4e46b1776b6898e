// NV trends: samples of named updates and poll responses, numbers per SNVT field, time
// slices checked against hand-computed figures, the texts both front ends print, names
// given as NODE.NVNAME, and a follower that keeps up with a document.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/trends/nv_trend.h"
#include "core/trends/trend_text.h"
#include "tests/core/interchange/lon_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using lon_frames::FrameBytes;
using lon_frames::MakePacket;

// A node at subnet 1 in domain 2A with a location and a text program ID.
CNeuron& AddNode(CKuvDoc& doc, uint8_t idByte, int nodeNumber, const char* program, const char* location)
{
    uint8_t identity[14] = {0x04, 0x12, 0x34, 0x56, 0x78, idByte};
    std::memcpy(identity + 6, program, std::min<size_t>(std::strlen(program), 8));
    EXPECT_TRUE(doc.GetNodeList().AddNeuron(identity));
    CNeuron& node = *doc.GetNodeList().GetAt(doc.GetNodeList().GetCount() - 1);
    uint8_t* d = node.DomainEntry(0);
    d[0] = 0x2A;
    d[6] = 1;
    d[7] = static_cast<uint8_t>(0x80 | nodeNumber);
    d[8] = 1;
    std::memcpy(node.ConfigImage().data() + 2, location, std::strlen(location));
    return node;
}

void AddNetVar(CNeuron& node, int index, const char* name, int selector, bool output, int type, int length)
{
    CNetVar* nv = node.GetOrCreateNetVar(index);
    nv->SetName(name);
    const uint8_t config[3] = {static_cast<uint8_t>((output ? 0x40 : 0) | (selector >> 8)),
                               static_cast<uint8_t>(selector), 0};
    nv->SetConfiguration(config);
    const uint8_t fixed[3] = {static_cast<uint8_t>(length), 0, 0};
    nv->SetFixed(fixed);
    const uint8_t descriptor[2] = {0, static_cast<uint8_t>(type)};
    nv->SetDescriptor(descriptor);
}

// SENSOR [ROOM1] at 1/5 sends nvoTemp (selector 1) and nvoSwitch (selector 2);
// DISPLAY [HALL] at 1/7 has nviTemp bound to selector 1.
void AddNetwork(CKuvDoc& doc)
{
    CNeuron& sensor = AddNode(doc, 0x9A, 5, "SENSOR", "ROOM1");
    AddNetVar(sensor, 0, "nvoTemp", 1, true, 105, 2);
    AddNetVar(sensor, 1, "nvoSwitch", 2, true, 95, 2);
    CNeuron& display = AddNode(doc, 0xA1, 7, "DISPLAY", "HALL");
    AddNetVar(display, 0, "nviTemp", 1, false, 105, 2);
}

// Frames in domain 2A from 1/5: "ACKD update to 1/7" and "unacknowledged broadcast".
std::vector<uint8_t> UpdateTo7(const char* value, int selector = 1)
{
    char hex[64];
    std::snprintf(hex, sizeof hex, "00 09 01 85 01 87 2A 01 80 %02X %s", selector, value);
    return FrameBytes(hex);
}
std::vector<uint8_t> Broadcast(const char* value, int selector)
{
    char hex[64];
    std::snprintf(hex, sizeof hex, "00 31 01 85 00 2A 80 %02X %s", selector, value);
    return FrameBytes(hex);
}

std::vector<const CTrendVariable*> Pick(const CTrendStore& store, std::initializer_list<const char*> labels)
{
    std::vector<const CTrendVariable*> picked;
    for (const char* label : labels)
        for (const auto& v : store.GetVariables())
            if (v->Label() == label)
                picked.push_back(v.get());
    EXPECT_EQ(picked.size(), labels.size());
    return picked;
}

class TrendTest : public ::testing::Test {
protected:
    TrendTest() { AddNetwork(doc); }
    CAppContext context;
    CKuvDoc doc{context};
};

TEST_F(TrendTest, NamedUpdatesAndPollResponsesBecomeSamples)
{
    CmyList<CLON_Packet> list;
    list.AddTail(MakePacket(UpdateTo7("08 66"), 1, 10, 0, 1, 0));                           // 21.50 to both variables
    list.AddTail(MakePacket(UpdateTo7("08 66"), 9, 10, 0, 1, 200));                         // its retry: no sample
    list.AddTail(MakePacket(Broadcast("C8 01", 2), 2, 10, 0, 2, 0));                        // switch 100 % on
    list.AddTail(MakePacket(Broadcast("08 66", 9), 3, 10, 0, 3, 0));                        // selector nobody has
    list.AddTail(MakePacket(Broadcast("08", 1), 4, 10, 0, 3, 0));                           // value too short
    list.AddTail(MakePacket(FrameBytes("00 09 01 85 01 87 2A 01 C0 01"), 5, 10, 0, 4, 0));  // poll: no value
    list.AddTail(MakePacket(FrameBytes("00 19 01 85 01 87 2A 21 C0 01 7F FF"), 6, 10, 0, 4, 100));  // response
    list.AddTail(MakePacket(UpdateTo7("08 70"), 7, 10, 0, 5, 0, 0x02));                             // CRC error
    list.AddTail(MakePacket(FrameBytes("00 31 01 86 00 2A 80 01 08 66"), 8, 10, 0, 6, 0));  // unknown sender 1/6
    CTrendStore store(doc.GetPacketLookups());
    store.Rebuild(list);

    ASSERT_EQ(store.GetVariables().size(), 3u);
    const CTrendVariable* temp = store.Find("04123456789A", 0);
    const CTrendVariable* input = store.Find("0412345678A1", 0);
    const CTrendVariable* sw = store.Find("04123456789A", 1);
    ASSERT_TRUE(temp && input && sw);
    EXPECT_EQ(temp->Label(), "SENSOR [ROOM1].nvoTemp");
    EXPECT_EQ(temp->typeName, "SNVT_temp_p");
    ASSERT_EQ(temp->samples.size(), 2u);
    EXPECT_EQ(temp->samples[0].timeMs, 36001000);
    EXPECT_EQ(temp->samples[0].packet, 1);
    EXPECT_EQ(temp->samples[0].raw, (std::vector<uint8_t>{0x08, 0x66}));
    EXPECT_DOUBLE_EQ(temp->samples[0].Value(0), 21.5);
    EXPECT_EQ(temp->samples[1].packet, 6);  // the poll response, value invalid
    EXPECT_TRUE(std::isnan(temp->samples[1].Value(0)));
    EXPECT_EQ(TrendValueText(*temp, temp->samples[1]), "invalid");
    EXPECT_EQ(store.GetSources()[temp->samples[0].source], "SENSOR [ROOM1] (1/5)");

    // the receiver's input gets the update and the response to its poll
    ASSERT_EQ(input->samples.size(), 2u);
    EXPECT_EQ(input->samples[0].sequence, temp->samples[0].sequence + 1);

    ASSERT_EQ(sw->fields.size(), 2u);
    EXPECT_EQ(sw->fields[0].name, "value");
    EXPECT_EQ(sw->fields[0].unit, "%");
    EXPECT_EQ(TrendValueText(*sw, sw->samples[0]), "value=100.0 % state=1");
    EXPECT_EQ(store.GetSampleCount(), 5u);
}

TEST_F(TrendTest, SlicesByHandAndEmptySlicesStayEmpty)
{
    CTrendStore store(doc.GetPacketLookups());
    // 21.00, 21.50, 22.00 in 10:00:00-10:00:10, nothing in the next slice, 20.00 after
    store.AddPacket(*MakePacket(Broadcast("08 34", 1), 11, 10, 0, 1, 0));
    store.AddPacket(*MakePacket(Broadcast("08 66", 1), 12, 10, 0, 4, 500));
    store.AddPacket(*MakePacket(Broadcast("08 98", 1), 13, 10, 0, 9, 999));
    store.AddPacket(*MakePacket(Broadcast("07 D0", 1), 14, 10, 0, 25, 0));
    store.AddPacket(*MakePacket(Broadcast("01 01", 2), 15, 10, 0, 12, 0));  // switch 0.5 %, state 1
    const auto temp = Pick(store, {"SENSOR [ROOM1].nvoTemp"});

    const std::vector<STrendSlice> slices = SliceTrend(*temp[0], 0, 10000, 36001000, 36025000);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].startMs, 36000000);
    EXPECT_EQ(slices[0].count, 3u);
    EXPECT_DOUBLE_EQ(slices[0].last, 22.0);
    EXPECT_DOUBLE_EQ(slices[0].min, 21.0);
    EXPECT_DOUBLE_EQ(slices[0].max, 22.0);
    EXPECT_DOUBLE_EQ(slices[0].mean, 21.5);
    EXPECT_EQ(slices[1].count, 0u);
    EXPECT_EQ(slices[2].count, 1u);
    EXPECT_DOUBLE_EQ(slices[2].mean, 20.0);

    EXPECT_EQ(TrendSlicesText(temp, 10000, true),
              "start,end,SENSOR [ROOM1].nvoTemp count,SENSOR [ROOM1].nvoTemp last (°C),"
              "SENSOR [ROOM1].nvoTemp min (°C),SENSOR [ROOM1].nvoTemp max (°C),SENSOR [ROOM1].nvoTemp mean (°C)\r\n"
              "10:00:00.000,10:00:10.000,3,22.00,21.00,22.00,21.500\r\n"
              "10:00:10.000,10:00:20.000,0,,,,\r\n"
              "10:00:20.000,10:00:30.000,1,20.00,20.00,20.00,20.000\r\n");

    // two variables share the slices; a structure slices field by field
    const auto both = Pick(store, {"SENSOR [ROOM1].nvoTemp", "SENSOR [ROOM1].nvoSwitch"});
    EXPECT_EQ(TrendSlicesText(both, 10000, false),
              "slice         variable                        count  last   min    max    mean    unit\n"
              "10:00:00.000  SENSOR [ROOM1].nvoTemp          3      22.00  21.00  22.00  21.500  °C\n"
              "10:00:00.000  SENSOR [ROOM1].nvoSwitch.value  0\n"
              "10:00:00.000  SENSOR [ROOM1].nvoSwitch.state  0\n"
              "10:00:10.000  SENSOR [ROOM1].nvoTemp          0\n"
              "10:00:10.000  SENSOR [ROOM1].nvoSwitch.value  1      0.5    0.5    0.5    0.50    %\n"
              "10:00:10.000  SENSOR [ROOM1].nvoSwitch.state  1      1      1      1      1.0\n"
              "10:00:20.000  SENSOR [ROOM1].nvoTemp          1      20.00  20.00  20.00  20.000  °C\n"
              "10:00:20.000  SENSOR [ROOM1].nvoSwitch.value  0\n"
              "10:00:20.000  SENSOR [ROOM1].nvoSwitch.state  0\n");
}

TEST_F(TrendTest, UpdatesInCaptureOrderAsTableAndCsv)
{
    CTrendStore store(doc.GetPacketLookups());
    store.AddPacket(*MakePacket(Broadcast("08 66", 1), 1, 23, 59, 59, 900));
    store.AddPacket(*MakePacket(Broadcast("C8 01", 2), 2, 0, 0, 0, 100));  // past midnight
    const auto both = Pick(store, {"SENSOR [ROOM1].nvoTemp", "SENSOR [ROOM1].nvoSwitch"});
    EXPECT_EQ(TrendUpdatesText(both, store.GetSources(), true),
              "time,packet,source,variable,raw,SENSOR [ROOM1].nvoTemp (°C),SENSOR [ROOM1].nvoSwitch.value (%),"
              "SENSOR [ROOM1].nvoSwitch.state\r\n"
              "23:59:59.900,1,SENSOR [ROOM1] (1/5),SENSOR [ROOM1].nvoTemp,0866,21.50,,\r\n"
              "+1 00:00:00.100,2,SENSOR [ROOM1] (1/5),SENSOR [ROOM1].nvoSwitch,C801,,100.0,1\r\n");
    EXPECT_EQ(TrendUpdatesText(both, store.GetSources(), false),
              "time             packet  variable                  value                  source                "
              "raw\n"
              "23:59:59.900     1       SENSOR [ROOM1].nvoTemp    21.50 °C               SENSOR [ROOM1] (1/5)  "
              "0866\n"
              "+1 00:00:00.100  2       SENSOR [ROOM1].nvoSwitch  value=100.0 % state=1  SENSOR [ROOM1] (1/5)  "
              "C801\n");
}

TEST_F(TrendTest, EnumerationsCarryTheirLabels)
{
    AddNetVar(*doc.GetNodeList().GetAt(0), 2, "nvoLevel", 3, true, 22, 1);  // SNVT_lev_disc
    CTrendStore store(doc.GetPacketLookups());
    store.AddPacket(*MakePacket(Broadcast("03", 3), 1, 8, 0, 0, 0));
    store.AddPacket(*MakePacket(Broadcast("04", 3), 2, 8, 0, 1, 0));
    const auto level = Pick(store, {"SENSOR [ROOM1].nvoLevel"});
    ASSERT_TRUE(level[0]->fields[0].code);
    EXPECT_EQ(TrendValueText(*level[0], level[0]->samples[0]), "3 (ST_HIGH)");
    const std::string csv = TrendUpdatesText(level, store.GetSources(), true);
    EXPECT_NE(csv.find(",SENSOR [ROOM1].nvoLevel,SENSOR [ROOM1].nvoLevel label\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",04,4,ST_ON\r\n"), std::string::npos) << csv;
    const std::string slices = TrendSlicesText(level, 60000, false);
    EXPECT_NE(slices.find("  2      4 (ST_ON)  3    4    3.5\n"), std::string::npos) << slices;
}

TEST_F(TrendTest, NodeAndVariableByNameOrNeuronId)
{
    const struct {
        const char* nvRef;
        const char* found;  // NV name, or the error
    } cases[] = {
        {"SENSOR [ROOM1].nvoTemp", "nvoTemp"},
        {"SENSOR   [ROOM1].nvoSwitch", "nvoSwitch"},  // blanks as one
        {"04:12:34:56:78:A1.nviTemp", "nviTemp"},
        {"0412345678a1.nviTemp", "nviTemp"},
        {"DISPLAY [HALL].nvoTemp", "node 'DISPLAY [HALL]' has no network variable 'nvoTemp'"},
        {"HEATER.nvoTemp", "no node 'HEATER' in the node list"},
        {"nvoTemp", "'nvoTemp' is not NODE.NVNAME"},
        {"SENSOR [ROOM1].", "'SENSOR [ROOM1].' is not NODE.NVNAME"},
    };
    for (const auto& c : cases) {
        const CNetVar* nv = nullptr;
        std::string error;
        const bool found = FindTrendNetVar(doc.GetNodeList(), c.nvRef, nv, error);
        EXPECT_EQ(found ? nv->GetName() : error, c.found) << c.nvRef;
    }
    AddNode(doc, 0xB2, 9, "SENSOR", "ROOM1");
    const CNetVar* nv = nullptr;
    std::string error;
    EXPECT_FALSE(FindTrendNetVar(doc.GetNodeList(), "SENSOR [ROOM1].nvoTemp", nv, error));
    EXPECT_EQ(error, "'SENSOR [ROOM1]' names 2 nodes; give the Neuron ID");
}

TEST(TrendText, SliceLengths)
{
    const struct {
        const char* text;
        int64_t ms;  // 0: refused
    } cases[] = {{"10s", 10000}, {"500ms", 500}, {"1min", 60000}, {"2m", 120000}, {"1h", 3600000}, {"30", 30000},
                 {"0.5s", 500},  {"0s", 0},      {"25h", 0},      {"ten", 0},     {"10 s", 0},     {"", 0}};
    for (const auto& c : cases) {
        int64_t ms = 0;
        std::string error;
        EXPECT_EQ(ParseSliceLength(c.text, ms, error) ? ms : 0, c.ms) << c.text;
    }
}

TEST_F(TrendTest, FollowerAddsNewPacketsKeepsDroppedOnesAndRebuildsOnChange)
{
    CTrendFollower follower(doc);
    int changes = 0;
    follower.onChanged = [&changes] { ++changes; };
    CmyList<CLON_Packet>& list = doc.GetPacketList();
    list.AddTail(MakePacket(Broadcast("08 66", 1), 1, 9, 0, 0, 0));
    list.AddTail(MakePacket(Broadcast("08 70", 1), 2, 9, 0, 1, 0));
    doc.UpdatePacketView();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(follower.Store().GetSampleCount(), 2u);

    // the oldest packet leaves the buffer as a new one comes: its sample stays
    list.RemoveHeadAndDelete(1);
    list.AddTail(MakePacket(Broadcast("08 7A", 1), 3, 9, 0, 2, 0));
    EXPECT_TRUE(follower.Sync());
    EXPECT_EQ(follower.Store().GetSampleCount(), 3u);

    // a new node database names the variables again, from the packets in the buffer
    AddNetVar(*doc.GetNodeList().GetAt(0), 2, "nvoLevel", 3, true, 22, 1);
    doc.UpdateAllViews(kHintNodeDatabase);
    EXPECT_EQ(follower.Store().GetSampleCount(), 2u);

    // every packet deleted, new ones fetched: rebuilt from those
    list.RemoveAllAndDelete();
    list.AddTail(MakePacket(Broadcast("08 84", 1), 4, 9, 0, 3, 0));
    EXPECT_FALSE(follower.Sync());
    ASSERT_EQ(follower.Store().GetSampleCount(), 1u);
    EXPECT_EQ(follower.Store().GetVariables()[0]->samples[0].packet, 4);
}

}  // namespace
