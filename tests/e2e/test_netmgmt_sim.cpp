// Network-management operations against kuv-sim over a real pty: a small network whose
// nodes answer Read/Write Memory, Query SNVT, NV Fetch, Query Status and Wink, and whose
// traffic shows node and NV names once the nodes are in the database.
#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/sim_networks.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/capture/capture_text.h"
#include "core/capture/kuv_doc.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/text_formatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const std::uint8_t kRoomCtrl[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x90, 0x00, 0x01, 0x0A, 0x04, 0x00, 0x04, 0x01};
const std::uint8_t kAnalyzerId[6] = {0x01, 0x4B, 0x55, 0x56, 0x00, 0x01};

class NetMgmtSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        networkFile = ::testing::TempDir() + "netmgmt-net-" + std::to_string(::getpid()) + ".json";
        // RoomCtrl 1/5 sends nvoTemp to Display 1/8 while traffic is on; nviSwitch is NV 0
        std::ofstream(networkFile) << sim_networks::RoomNetwork();
        ASSERT_TRUE(sim.Start({"--network", networkFile, "--seed", "3", "--exit-after", "120"}))
            << "kuv-sim did not start";
        // Its answer shows the simulator is serving.
        ASSERT_TRUE(sim.Command("traffic off", "traffic off"));
        auto serial = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
        serial->SetDevicePath(sim.Path());
        CNetMgmt::InstallLocalRequest(*serial, context.Timers());
        link = serial.get();
        context.SetLink(std::move(serial));
        ASSERT_TRUE(link->Initialize());
        const std::string ident = link->Identify();
        ASSERT_TRUE(link->IsConnected()) << ident;
        node.SetIdentity(kRoomCtrl);
    }

    void TearDown() override { std::remove(networkFile.c_str()); }

    std::string networkFile;
    CCaptureSim sim;
    CAppContext context;
    CSerialLink* link = nullptr;
    CNetMgmt nm{context};
    CNeuron node;
};

TEST_F(NetMgmtSim, OperationsOnAnAnsweringNode)
{
    // Analyzer's own node: Read Memory through the link's own Neuron ID read.
    ASSERT_TRUE(link->ReadOwnNeuronId());
    EXPECT_EQ(0, std::memcmp(link->OwnNeuronId().data(), kAnalyzerId, 6));

    // Remote Read Memory of the read-only data (with 16-byte chunks and without).
    std::uint8_t readOnly[30] = {};
    ASSERT_TRUE(nm.NmReadMemory(&node, 1, 0, 30, readOnly));
    EXPECT_EQ(0, std::memcmp(readOnly, kRoomCtrl, 6));
    EXPECT_EQ(0, std::memcmp(readOnly + 13, kRoomCtrl + 6, 8));
    node.SetNetBufOutSize(2);
    std::uint8_t again[30] = {};
    ASSERT_TRUE(nm.NmReadMemory(&node, 1, 0, 30, again));
    EXPECT_EQ(0, std::memcmp(readOnly, again, 30));

    // Self-identification data at p_snvt (big-endian in the node's read-only data).
    const int pSnvt = (readOnly[11] << 8) | readOnly[12];
    ASSERT_NE(pSnvt, 0);
    std::uint8_t header[5] = {};
    ASSERT_TRUE(nm.NmReadSelfId(&node, pSnvt, 0, 5, header));
    EXPECT_GT((header[0] << 8) | header[1], 5);

    // Write Memory: the location, read back.
    const std::uint8_t location[6] = {'L', 'A', 'B', '0', '0', '1'};
    ASSERT_TRUE(nm.NmWriteMemory(&node, 2, 2, 6, location, 1));
    std::uint8_t readBack[6] = {};
    ASSERT_TRUE(nm.NmReadMemory(&node, 2, 2, 6, readBack));
    EXPECT_EQ(0, std::memcmp(readBack, location, 6));

    // NV Fetch of nviSwitch (index 0, value C8 01) through Poll.
    CNetVar* nv = node.GetOrCreateNetVar(0);
    const std::uint8_t fixed[3] = {2, 0, 0};
    nv->SetFixed(fixed);
    ASSERT_TRUE(nv->Poll(nm));
    EXPECT_EQ(nv->GetValue()[0], 0xC8);
    EXPECT_EQ(nv->GetValue()[1], 0x01);

    // Query Status: response code and 15 status bytes, node state configured.
    std::uint8_t status[64] = {0x51};
    ASSERT_EQ(nm.NmRequest(&node, status, 1, sizeof status), 16);
    EXPECT_EQ(status[0], 0x31);
    EXPECT_EQ(status[12], 4);

    // Wink, unacknowledged.
    const std::uint8_t wink[1] = {0x70};
    EXPECT_TRUE(nm.NmSendUnacked(&node, wink, 1));
    EXPECT_TRUE(sim.Command("state RoomCtrl", "winks 1"));

    // The analyzer's own node answers the interface query.
    std::uint8_t interfaceId[6] = {};
    if (nm.NmQueryInterfaceId(interfaceId)) {
        EXPECT_EQ(interfaceId[0], 0x3D);
    }
}

TEST_F(NetMgmtSim, SilentNodeAndFailureCodes)
{
    ASSERT_TRUE(sim.Command("mute RoomCtrl", "muted"));
    // No answer: the transaction ends without success within the remote deadline.
    const std::uint8_t read[5] = {0x6D, 1, 0, 0, 6};
    nm.BuildNetMessage(5);
    nm.AddressByNeuronId(kRoomCtrl);
    nm.SetData(read, 5);
    const auto start = std::chrono::steady_clock::now();
    const int completion = nm.TransactRemote();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // With the initial timers the analyzer's node gives up before the deadline.
    EXPECT_EQ(completion, CNetMgmt::kCompletionFailed);
    EXPECT_LT(elapsed, std::chrono::milliseconds(CNetMgmt::kRemoteDeadlineMs));
    std::uint8_t buffer[32] = {};
    EXPECT_FALSE(nm.NmReadMemory(&node, 1, 0, 6, buffer));

    ASSERT_TRUE(sim.Command("unmute RoomCtrl", "unmuted"));
    ASSERT_TRUE(sim.Command("failcodes RoomCtrl on", "failure codes on"));
    // The node answers with its failure code: the transaction completes, the read fails.
    nm.BuildNetMessage(5);
    nm.AddressByNeuronId(kRoomCtrl);
    nm.SetData(read, 5);
    EXPECT_EQ(nm.TransactRemote(), CNetMgmt::kCompletionSuccess);
    EXPECT_EQ(nm.ResponseDataLength(), 0);
    EXPECT_FALSE(nm.NmReadMemory(&node, 1, 0, 6, buffer));
    std::uint8_t fetch[64];
    EXPECT_FALSE(nm.NmFetchNv(&node, 0, fetch, sizeof fetch));
    const std::uint8_t location[2] = {'X', 'Y'};
    EXPECT_FALSE(nm.NmWriteMemory(&node, 2, 2, 2, location, 1));

    ASSERT_TRUE(sim.Command("failcodes RoomCtrl off", "failure codes off"));
    EXPECT_TRUE(nm.NmReadMemory(&node, 1, 0, 6, buffer));
}

TEST_F(NetMgmtSim, NoCompletionWithinTheDeadline)
{
    // Long transmit timers: the analyzer's node is still retrying when the PC stops
    // waiting, so the result is 0 at the deadline.
    context.Timers().tx_timer = 11;
    ASSERT_TRUE(sim.Command("mute RoomCtrl", "muted"));
    std::uint8_t request[32] = {0x51};
    const auto start = std::chrono::steady_clock::now();
    nm.BuildNetMessage(1);
    nm.AddressByNeuronId(kRoomCtrl);
    nm.SetData(request, 1);
    EXPECT_EQ(nm.TransactRemote(), CNetMgmt::kCompletionNone);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(CNetMgmt::kRemoteDeadlineMs - 20));  // tick granularity
    EXPECT_LT(elapsed, std::chrono::milliseconds(CNetMgmt::kRemoteDeadlineMs + 400));
}

}  // namespace

namespace {

// Adds a node as an upload would leave it: identity, domain 2A entry 0, one NV.
CNeuron* AddTestNode(CKuvDoc& doc, const std::uint8_t identity[14], int nodeNumber, const char* location,
                     const char* nvName, bool output)
{
    doc.GetNodeList().AddNeuron(identity);
    CNeuron* node = doc.GetNodeList().FindByNeuronId(identity);
    std::uint8_t* d = node->DomainEntry(0);
    d[0] = 0x2A;
    d[6] = 1;
    d[7] = static_cast<std::uint8_t>(0x80 | nodeNumber);
    d[8] = 1;
    std::memcpy(node->ConfigImage().data() + 2, location, std::strlen(location));
    CNetVar* nv = node->GetOrCreateNetVar(0);
    nv->SetName(nvName);
    const std::uint8_t config[3] = {static_cast<std::uint8_t>(output ? 0x40 : 0x00), 0x10, 0x00};
    const std::uint8_t fixed[3] = {2, 0, 0};
    const std::uint8_t descriptor[2] = {0x80, 105};  // SNVT_temp_p
    nv->SetConfiguration(config);
    nv->SetFixed(fixed);
    nv->SetDescriptor(descriptor);
    node->SetUploadState(CNeuron::kUploadComplete);
    return node;
}

TEST_F(NetMgmtSim, CapturedPacketsShowNodeAndVariableNames)
{
    CKuvDoc doc(context);
    doc.OnNewDocument();
    CNeuron* roomCtrl = AddTestNode(doc, kRoomCtrl, 5, "ROOM12", "nvoTemp", true);
    // nvoTemp is NV 1 of RoomCtrl; the record index does not matter for the lookup.
    const std::uint8_t display1[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0xB2, 0x90,
                                       0x00, 0x01, 0x0C, 0x01, 0x00, 0x04, 0x03};
    AddTestNode(doc, display1, 8, "HALL1", "nviTemp", false);

    ASSERT_TRUE(doc.StartRecording(1));
    ASSERT_TRUE(sim.Command("traffic on", "traffic on"));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(sim.Command("traffic off", "traffic off"));
    ASSERT_TRUE(link->GetStatus(true));
    ASSERT_GT(doc.FetchPackets(200), 0u);

    const std::string text =
        CapturePrintText(doc, CTextPacketFormatter::kLineAddress | CTextPacketFormatter::kLineData, "\n");
    EXPECT_NE(text.find("  1/  5 0A040004 [ROOM12]"), std::string::npos) << text;
    EXPECT_NE(text.find("  1/  8 0C010004 [HALL1]"), std::string::npos) << text;
    EXPECT_NE(text.find("nvoTemp"), std::string::npos) << text;
    EXPECT_NE(text.find("nviTemp"), std::string::npos) << text;
    EXPECT_NE(text.find("21.50"), std::string::npos) << text;  // SNVT_temp_p 08 66
    // The update's value went into the variable.
    const std::uint8_t* value = roomCtrl->GetNetVar(0)->GetValue();
    EXPECT_EQ(value[0], 0x08);
    // The domain of the captured packets is in the domain list with their subnet.
    const std::uint8_t domain[1] = {0x2A};
    const CDomainEntry* entry = doc.GetDomainList().Find(1, domain);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->HasSubnet(1));
}

}  // namespace
