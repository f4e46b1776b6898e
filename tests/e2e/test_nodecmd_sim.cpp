// quintar node, nv, memory and analyzer-node against kuv-sim: what the commands change is
// what the simulator reports on its control channel.
#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kRoomCtrl = "04123456789A";
const std::string kMeter = "060000ABCD01";

struct SRun {
    int status = -1;
    std::string out;  // stdout and stderr
};

class NodeCmdSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(::mkdtemp(m_dir), nullptr);
        ASSERT_TRUE(m_sim.Start({"--rate", "0"})) << "kuv-sim did not start";
    }
    void TearDown() override
    {
        m_sim.Stop();
        std::remove((std::string(m_dir) + "/net.json").c_str());
        ::rmdir(m_dir);
    }

    SRun Quintar(const std::string& args)
    {
        SRun run;
        // An empty configuration directory: no saved settings reach the test.
        const std::string command = "XDG_CONFIG_HOME=" + std::string(m_dir) + " " QUINTAR_CLI_PATH " " + args +
                                    " --port " + m_sim.Path() + " 2>&1";
        run.out = ShellOutput(command, &run.status);
        return run;
    }

    std::string Control(const std::string& line)
    {
        std::string text;
        for (const std::string& l : m_sim.Control(line))
            text += l + "\n";
        return text;
    }

    char m_dir[32] = "/tmp/quintar_nodecmd_XXXXXX";
    CCaptureSim m_sim;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(NodeCmdSim, NodeCommandsChangeTheNode)
{
    SRun r = Quintar("node " + kRoomCtrl + " wink");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "OK\n");
    EXPECT_TRUE(Contains(Control("state RoomCtrl"), "winks 1,"));

    r = Quintar("node " + kRoomCtrl + " offline");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(Control("state RoomCtrl"), "(state 12)"));
    r = Quintar("node " + kRoomCtrl + " status");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Status:\nxmit_errors:  ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\nSOFT_OFFLINE\n")) << r.out;
    r = Quintar("node " + kRoomCtrl + " online");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(Control("state RoomCtrl"), "(state 4)"));

    // A reset ends soft-offline as well.
    ASSERT_EQ(Quintar("node " + kRoomCtrl + " offline").status, 0);
    r = Quintar("node " + kRoomCtrl + " reset");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(Control("state RoomCtrl"), "(state 4)"));

    r = Quintar("node " + kRoomCtrl + " clear-status");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "xmit_errors:  0\ntrx_timeouts: 0\nrcv_full:     0\n")) << r.out;
    EXPECT_TRUE(Contains(Control("state RoomCtrl"), "xmit_errors 0,"));

    r = Quintar("node " + kRoomCtrl + " location HALL42X");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "OK\nLocation: HALL42\n");
    r = Quintar("memory " + kRoomCtrl + " --mode 2 --address 2 --read 6");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "48414C4C3432\n");
}

TEST_F(NodeCmdSim, LevelAnalysisGivesItsThreeLines)
{
    // RoomCtrl: amplitude 1400 mV, peak 1600 mV, channel noise 60 mV; steps of 50 mV.
    const SRun r = Quintar("node " + kRoomCtrl + " level");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Amplitude:\n 1400 mV  ##########......\nPeak:\n 1550 mV  ###########.....\n"
                     "Noise:\n   50 mV  #...............\n");
    // The analyzer is back to normal: no filters, not recording.
    const std::string status = Control("status");
    EXPECT_TRUE(Contains(status, "recording: no")) << status;
    EXPECT_TRUE(Contains(status, "filter entries: 0")) << status;
}

TEST_F(NodeCmdSim, NvAndMemoryWrites)
{
    // An input gets the NV update, an output a write of its value.
    SRun r = Quintar("nv " + kRoomCtrl + " 2 --set 22.5");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "22.50 °C\n");
    EXPECT_EQ(Control("get RoomCtrl nviSetpt[0]"), "RoomCtrl.nviSetpt[0] = 08 CA\n");
    r = Quintar("nv " + kRoomCtrl + " 1 --set 19.25");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Control("get RoomCtrl nvoTemp"), "RoomCtrl.nvoTemp = 07 85\n");

    ASSERT_EQ(Control("set RoomCtrl nviSwitch 6401").empty(), false);
    r = Quintar("nv " + kRoomCtrl + " 0 -v");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Type:      SNVT_switch\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Hex:       6401\n")) << r.out;

    // The output of a host-based node is read but never written.
    r = Quintar("nv " + kMeter + " 0 --set 5");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Contains(r.out, "host-based")) << r.out;
    r = Quintar("nv " + kRoomCtrl + " 9");
    EXPECT_EQ(r.status, 1) << r.out;

    r = Quintar("memory " + kRoomCtrl + " --address F1FE --write 1234");
    ASSERT_EQ(r.status, 0) << r.out;
    r = Quintar("memory " + kRoomCtrl + " --address 0xF1FE --read 2");
    EXPECT_EQ(r.out, "1234\n");
    ASSERT_EQ(Quintar("node " + kRoomCtrl + " clear-f1fe").status, 0);
    EXPECT_EQ(Quintar("memory " + kRoomCtrl + " --address F1FE --read 2").out, "0000\n");
    // A bad address is the node's failure response.
    r = Quintar("memory " + kRoomCtrl + " --address 1000 --read 2");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "quintar: Read Memory failed\n");
}

TEST_F(NodeCmdSim, MutedNodeFailsCleanly)
{
    Control("mute RoomCtrl");
    SRun r = Quintar("node " + kRoomCtrl + " status");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "quintar: Query_Status failed\n");
    r = Quintar("node " + kRoomCtrl + " location X");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "04123456789A WriteLocation failed\n")) << r.out;
    r = Quintar("nv " + kRoomCtrl + " 0");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "upload of node 04123456789A failed")) << r.out;
    r = Quintar("node " + kRoomCtrl + " level");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "Level Analysis failed")) << r.out;
    EXPECT_TRUE(Contains(Control("status"), "recording: no"));
}

TEST_F(NodeCmdSim, AnalyzerNodeShowAndSet)
{
    SRun r = Quintar("analyzer-node");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Neuron ID: 014B55560001\nDomain 0: subnet 1, node 123, domain '2A' \"*\"\n"
                     "Domain 1: Query Domain failed\n");

    r = Quintar("analyzer-node --set 0 --domain 424C44 --subnet 3 --node 100");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Domain 0: subnet 3, node 100, domain '424C44' \"BLD\"\n")) << r.out;
    EXPECT_TRUE(Contains(Control("nodes"), "A analyzer 014B55560001 3/100 configured"));

    r = Quintar("analyzer-node --set 0 --domain 2A2B --subnet 1 --node 123");
    EXPECT_EQ(r.status, 2) << r.out;
    r = Quintar("analyzer-node --set 0 --domain 2A --subnet 1 --node 128");
    EXPECT_EQ(r.status, 2) << r.out;
}

TEST_F(NodeCmdSim, ConnectingConfiguresAnUnconfiguredAnalyzerNode)
{
    m_sim.Stop();
    const std::string network = std::string(m_dir) + "/net.json";
    std::ofstream(network) << R"({"analyzer": {"neuronId": "01 4B 55 56 00 07", "state": "unconfigured"},
        "nodes": [{"name": "N1", "neuronId": "04 00 00 00 00 01", "domains": [{"id": "", "subnet": 1, "node": 2}]}]})";
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--network", network, "--rate", "0"}));
    const std::string command =
        "XDG_CONFIG_HOME=" + std::string(m_dir) + " " QUINTAR_CLI_PATH " analyzer-node --port " + sim.Path() + " 2>&1";
    int status = -1;
    const std::string out = ShellOutput(command, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "Neuron ID: 014B55560007\nDomain 0: subnet 1, node 123, domain ''\n")) << out;
    std::string nodes;
    for (const std::string& l : sim.Control("nodes"))
        nodes += l + "\n";
    EXPECT_TRUE(Contains(nodes, "A analyzer 014B55560007 1/123 configured")) << nodes;
}

}  // namespace
