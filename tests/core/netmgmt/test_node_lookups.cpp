#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_lookups.h"
#include "core/packet/lon_packet.h"
#include "core/packet/text_formatter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A good packet from the frame bytes (no CRC, as the serial analyzer delivers them).
std::unique_ptr<CLON_Packet> Packet(const std::vector<std::uint8_t>& frame)
{
    std::vector<std::uint8_t> image{0, 0, 10, 20, 30, 40, 0};
    image.insert(image.end(), frame.begin(), frame.end());
    image.insert(image.end(), {0, 0, 0, 0, 0});
    image[0] = static_cast<std::uint8_t>(image.size() >> 8);
    image[1] = static_cast<std::uint8_t>(image.size());
    auto packet = std::make_unique<CLON_Packet>();
    EXPECT_TRUE(packet->SetImage(1, image));
    EXPECT_FALSE(packet->IsBad());
    return packet;
}

CNeuron* AddNode(CNeuronList& nodes, std::uint8_t idByte, const char* pid, int nodeNumber, const char* location)
{
    std::uint8_t identity[14] = {0x04, 0x12, 0x34, 0x56, 0x78, idByte};
    std::memcpy(identity + 6, pid, std::strlen(pid));
    nodes.AddNeuron(identity);
    CNeuron* node = nodes.GetAt(nodes.GetCount() - 1);
    std::uint8_t* d = node->DomainEntry(0);
    d[0] = 0x2A;
    d[6] = 1;
    d[7] = static_cast<std::uint8_t>(0x80 | nodeNumber);
    d[8] = 1;
    std::memcpy(node->ConfigImage().data() + 2, location, std::strlen(location));
    return node;
}

CNetVar* AddNv(CNeuron& node, int index, const char* name, bool output, int selector, int length)
{
    CNetVar* nv = node.GetOrCreateNetVar(index);
    nv->SetName(name);
    const std::uint8_t cfg[3] = {static_cast<std::uint8_t>((output ? 0x40 : 0) | (selector >> 8)),
                                 static_cast<std::uint8_t>(selector), 0};
    nv->SetConfiguration(cfg);
    const std::uint8_t fixed[3] = {static_cast<std::uint8_t>(length), 0, 0};
    nv->SetFixed(fixed);
    return nv;
}

class NodeLookupsTest : public ::testing::Test {
protected:
    NodeLookupsTest()
    {
        roomCtrl = AddNode(nodes, 0x9A, "ROOMCTRL", 5, "ROOM12");
        wallSwitch = AddNode(nodes, 0xA1, "SWITCH", 7, "");
        nviSwitch = AddNv(*roomCtrl, 0, "nviSwitch", false, 0x20, 2);
        nvoSwitch = AddNv(*wallSwitch, 0, "nvoSwitch", true, 0x20, 2);
    }

    std::string Lines(const CLON_Packet& packet, CNodeDbLookups& lookups)
    {
        CTextPacketFormatter formatter(lookups.Lookups(), "\n");
        formatter.WritePacket(packet, CTextPacketFormatter::kLineAddress | CTextPacketFormatter::kLineData);
        return formatter.GetOutput();
    }

    CNeuronList nodes;
    CNeuron* roomCtrl;
    CNeuron* wallSwitch;
    CNetVar* nviSwitch;
    CNetVar* nvoSwitch;
};

TEST_F(NodeLookupsTest, PacketsShowNodeAndVariableNames)
{
    // WallSwitch 1/7 -> RoomCtrl 1/5, acknowledged NV update selector 0x0020 = C8 01.
    auto packet = Packet({0x01, 0x09, 0x01, 0x87, 0x01, 0x85, 0x2A, 0x05, 0x80, 0x20, 0xC8, 0x01});
    CNodeDbLookups lookups(nodes, [](const CNetVar& nv) {
        return "value " + std::to_string(nv.GetValue()[0]) + "," + std::to_string(nv.GetValue()[1]);
    });
    const std::string text = Lines(*packet, lookups);
    EXPECT_NE(text.find("  1/  7 SWITCH"), std::string::npos) << text;
    EXPECT_NE(text.find("  1/  5 ROOMCTRL [ROOM12]"), std::string::npos) << text;
    EXPECT_NE(text.find("nvoSwitch"), std::string::npos) << text;
    EXPECT_NE(text.find("nviSwitch"), std::string::npos) << text;
    EXPECT_NE(text.find("value 200,1"), std::string::npos) << text;
    EXPECT_EQ(packet->FindNode(kWhichSource, &lookups), wallSwitch);
    EXPECT_EQ(packet->FindNode(kWhichDestination, &lookups), roomCtrl);

    // The value seen goes into the source variable.
    EXPECT_EQ(nvoSwitch->GetValue()[0], 0xC8);
    EXPECT_EQ(nvoSwitch->GetValue()[1], 0x01);
}

TEST_F(NodeLookupsTest, UnknownNodesShowNumbersAndNeuronIds)
{
    CNodeDbLookups lookups(nodes);
    // From 1/9 (unknown) to 1/5 in another domain: no names.
    auto other = Packet({0x01, 0x09, 0x01, 0x89, 0x01, 0x85, 0x2B, 0x05, 0x80, 0x20, 0xC8, 0x01});
    const std::string text = Lines(*other, lookups);
    EXPECT_EQ(text.find("ROOMCTRL"), std::string::npos) << text;
    EXPECT_NE(text.find("8020: C8 01"), std::string::npos) << text;

    // Neuron-ID addressed to RoomCtrl and to an unknown ID.
    auto byId = Packet(
        {0x00, 0x0D, 0x01, 0x87, 0x01, 0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x2A, 0x0F, 0x6D, 0x01, 0x00, 0x00, 0x06});
    EXPECT_EQ(byId->FindNode(kWhichDestination, &lookups), roomCtrl);
    EXPECT_NE(Lines(*byId, lookups).find("1/ROOMCTRL [ROOM12]"), std::string::npos) << Lines(*byId, lookups);
    auto unknownId = Packet(
        {0x00, 0x0D, 0x01, 0x87, 0x01, 0x04, 0x12, 0x34, 0x56, 0x78, 0x00, 0x2A, 0x0F, 0x6D, 0x01, 0x00, 0x00, 0x06});
    EXPECT_NE(Lines(*unknownId, lookups).find("Neuron-ID: 041234567800"), std::string::npos)
        << Lines(*unknownId, lookups);
}

}  // namespace

namespace {

TEST_F(NodeLookupsTest, ValuesAreFormattedByTheirSnvtType)
{
    // SNVT_switch is type 95: C8 01 = 100.0 % on.
    const std::uint8_t desc[2] = {0x00, 95};
    nvoSwitch->SetDescriptor(desc);
    CNodeDbLookups lookups(nodes);
    auto packet = Packet({0x01, 0x09, 0x01, 0x87, 0x01, 0x85, 0x2A, 0x05, 0x80, 0x20, 0xC8, 0x01});
    const std::string text = Lines(*packet, lookups);
    CSNVTioFmt snvt;
    const std::string value = nvoSwitch->FormatValue(snvt);
    EXPECT_NE(value, "error");
    EXPECT_NE(text.find(value), std::string::npos) << text;
    EXPECT_EQ(nvoSwitch->GetTypeName(snvt), "SNVT_switch");

    // A type the formatter does not know shows "error".
    const std::uint8_t unknown[2] = {0x00, 0};
    nvoSwitch->SetDescriptor(unknown);
    EXPECT_EQ(nvoSwitch->FormatValue(snvt), "error");
}

}  // namespace
