// quintar check --traffic on kuv-sim: the faults network's scenario gives exactly the lines
// sim/NETWORK.md documents, a clean network gives none, and the demo network only its
// documented real ones.
#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/traffic_scenario.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/report/report_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct STempDir {
    STempDir()
    {
        char templ[] = "/tmp/quintar_traffic_XXXXXX";
        if (::mkdtemp(templ))
            path = templ;
    }
    ~STempDir()
    {
        if (!path.empty())
            std::system(("rm -rf " + path).c_str());
    }
    std::string path;
};

std::string SavedText(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += ReportSavedLine(line) + "\r\n";
    return text;
}

// "Looked at ..." as the check says it of this capture.
std::string Header(const CKuvDoc& capture, int seen, int nodes)
{
    const auto& list = capture.GetPacketList();
    const CLON_Packet& first = *list.GetAt(0);
    const CLON_Packet& last = *list.GetAt(list.GetCount() - 1);
    const auto ms = [](const CLON_Packet& p) {
        return ((p.GetHour() * 60LL + p.GetMinute()) * 60 + p.GetSecond()) * 1000 + p.GetMillisecond();
    };
    const long long span = ms(last) - ms(first);
    const auto trim = [](std::string t) { return t.substr(t.find_first_not_of(' ')); };
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%03lld s", span / 1000, span % 1000);
    return "1Looked at " + std::to_string(list.GetCount()) + " packets from " + trim(first.GetTimeText()) + " to " +
           trim(last.GetTimeText()) + " (" + text + "), " + std::to_string(seen) + " nodes seen, " +
           std::to_string(nodes) + " in the node database";
}

bool Load(CKuvDoc& doc, const std::string& path)
{
    std::string error;
    return doc.LoadFile(path, error);
}

// Scans the simulator's network, records 8 s of its traffic and checks the capture against
// the scan (the check's status, stderr and its lines from the traffic section's title on).
struct STrafficCheck {
    int status = -1;
    std::string errors;
    std::string out;
    Lines lines;
};

void ScanRecordAndCheckTraffic(const CCaptureSim& sim, const std::string& dir, STrafficCheck& check)
{
    const std::string cli = "env XDG_CONFIG_HOME=" + dir + " " QUINTAR_CLI_PATH;
    const std::string errorFile = dir + "/stderr.txt";
    int& status = check.status;
    std::string& errors = check.errors;
    RunCli(cli + " scan --port " + sim.Path() + " -o " + dir + "/nodes.kuv", errorFile, &status, &errors);
    ASSERT_EQ(status, 0) << errors;
    RunCli(cli + " capture --port " + sim.Path() + " --mode 1 --seconds 8 -o " + dir + "/capture.kuv", errorFile,
           &status, &errors);
    ASSERT_EQ(status, 0) << errors;
    check.out = RunCli(cli + " check " + dir + "/capture.kuv --traffic --nodes " + dir + "/nodes.kuv", errorFile,
                       &status, &errors);
    const std::string& out = check.out;
    const size_t at = out.find("Traffic against configuration\r\n");
    ASSERT_NE(at, std::string::npos) << out;
    for (size_t from = at, nl; (nl = out.find("\r\n", from)) != std::string::npos; from = nl + 2)
        check.lines.push_back(out.substr(from, nl - from));
}

TEST(TrafficSim, FaultsNetworkGivesItsDocumentedLines)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--network", traffic_scenario::NetworkFile(), "--exit-after", "300"}));
    STempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string cli = "env XDG_CONFIG_HOME=" + dir.path + " " QUINTAR_CLI_PATH;
    std::string why;
    ASSERT_TRUE(traffic_scenario::Run(sim, cli, dir.path, why)) << why;

    CAppContext context;
    CKuvDoc nodes(context), capture(context);
    ASSERT_TRUE(Load(nodes, dir.path + "/nodes.kuv"));
    ASSERT_TRUE(Load(capture, dir.path + "/capture.kuv"));
    ASSERT_EQ(nodes.GetNodeList().GetCount(), 7);  // the muted stranger is not found
    ASSERT_EQ(capture.GetPacketList().GetCount(), size_t(traffic_scenario::kPackets));

    // The valves share 1/6: the later in the node list names the earlier.
    Lines expected = {"--- Start Test ---", "Check Subnet/Node\xC2\xB4s ..."};
    std::string earlier;
    for (int i = 0; i < nodes.GetNodeList().GetCount(); ++i) {
        const std::string name = nodes.GetNodeList().GetAt(i)->GetDisplayName();
        if (name.rfind("VALVE001", 0) != 0)
            continue;
        if (!earlier.empty())
            expected.insert(expected.end(),
                            {"@Neuron: " + name, "1" + earlier + " has same Net/Node: 1/6 in Domain: '3C'"});
        earlier = name;
    }
    expected.insert(expected.end(), {"Check Connections ...", "Traffic against configuration", Header(capture, 7, 7)});
    for (const std::string& line : traffic_scenario::Findings())
        expected.push_back(line);
    expected.push_back("--- End of Test ---");

    const std::string errorFile = dir.path + "/stderr.txt";
    int status = -1;
    std::string errors;
    const std::string out =
        RunCli(cli + " check " + dir.path + "/capture.kuv --traffic --nodes " + dir.path + "/nodes.kuv", errorFile,
               &status, &errors);
    EXPECT_EQ(status, 1) << errors;
    EXPECT_EQ(out, SavedText(expected));
    EXPECT_EQ(errors, "");

    // Every kind switched off but the unknown device; the share above 33 % drops the lossy line.
    const std::string some = RunCli(cli + " check " + dir.path + "/capture.kuv --traffic --nodes " + dir.path +
                                        "/nodes.kuv --skip silent-output,unreceived,two-neuron-ids,wrong-length "
                                        "--lossy-share 40",
                                    errorFile, &status, &errors);
    EXPECT_NE(some.find("Unknown device: Neuron ID 0A0000000008"), std::string::npos) << some;
    for (const char* gone : {"Silent output", "Nobody receives", "Two Neuron IDs", "Wrong length", "Lossy binding"})
        EXPECT_EQ(some.find(gone), std::string::npos) << gone;

    // A bad kind is refused in one line; without --traffic there is no section.
    RunCli(cli + " check " + dir.path + "/capture.kuv --traffic --nodes " + dir.path + "/nodes.kuv --skip silent",
           errorFile, &status, &errors);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "quintar: no finding kind silent\n");
    const std::string plain = RunCli(cli + " check " + dir.path + "/capture.kuv --nodes " + dir.path + "/nodes.kuv",
                                     errorFile, &status, &errors);
    EXPECT_EQ(plain.find("Traffic against configuration"), std::string::npos);
    EXPECT_NE(plain.find("has same Net/Node: 1/6"), std::string::npos);
}

// Two nodes whose bindings all carry answered updates: the section says what it looked at
// and nothing else.
TEST(TrafficSim, CleanNetworkReportsNothing)
{
    STempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string network = dir.path + "/clean.json";
    std::ofstream(network) << R"({
  "analyzer": { "name": "analyzer", "neuronId": "01 4B 55 56 00 09", "domains": [ { "id": "3C", "subnet": 1, "node": 123 } ] },
  "nodes": [
    { "name": "Switch", "neuronId": "0B 00 00 00 00 01", "programId": "SWITCH01", "location": "A",
      "domains": [ { "id": "3C", "subnet": 1, "node": 1 } ],
      "addressTable": [ { "type": "node", "subnet": 1, "node": 2 } ],
      "nvs": [ { "name": "nvoSwitch", "type": "SNVT_switch", "dir": "output", "selector": "0x0010", "address": 0,
                 "period": 300, "values": [ "C8 01", "00 00" ] },
               { "name": "nviFb", "type": "SNVT_switch", "dir": "input", "selector": "0x0011" } ] },
    { "name": "Lamp", "neuronId": "0B 00 00 00 00 02", "programId": "LAMPACT1", "location": "A",
      "domains": [ { "id": "3C", "subnet": 1, "node": 2 } ],
      "addressTable": [ { "type": "node", "subnet": 1, "node": 1 } ],
      "nvs": [ { "name": "nviSwitch", "type": "SNVT_switch", "dir": "input", "selector": "0x0010" },
               { "name": "nvoFb", "type": "SNVT_switch", "dir": "output", "selector": "0x0011", "address": 0,
                 "service": "unackd", "period": 400 } ] }
  ]
})";
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--network", network, "--crc-error-rate", "0", "--exit-after", "120"}));
    const std::string cli = "env XDG_CONFIG_HOME=" + dir.path + " " QUINTAR_CLI_PATH;
    const std::string errorFile = dir.path + "/stderr.txt";
    int status = -1;
    std::string errors;
    RunCli(cli + " scan --port " + sim.Path() + " -o " + dir.path + "/nodes.kuv", errorFile, &status, &errors);
    ASSERT_EQ(status, 0) << errors;
    RunCli(cli + " capture --port " + sim.Path() + " --mode 1 --seconds 3 -o " + dir.path + "/capture.kuv", errorFile,
           &status, &errors);
    ASSERT_EQ(status, 0) << errors;
    CAppContext context;
    CKuvDoc capture(context);
    ASSERT_TRUE(Load(capture, dir.path + "/capture.kuv"));
    ASSERT_GT(capture.GetPacketList().GetCount(), size_t(10));

    const std::string out =
        RunCli(cli + " check " + dir.path + "/capture.kuv --traffic --nodes " + dir.path + "/nodes.kuv", errorFile,
               &status, &errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(out, SavedText({"--- Start Test ---", "Check Subnet/Node\xC2\xB4s ...", "Check Connections ...",
                              "Traffic against configuration", Header(capture, 2, 2), "--- End of Test ---"}));
}

// The demo network's own faults, as sim/NETWORK.md lists them; silent ones depend on the
// length of the capture and may be missing.
TEST(TrafficSim, DemoNetworkShowsOnlyItsDocumentedFindings)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "10", "--crc-error-rate", "0", "--exit-after", "120"}));
    STempDir dir;
    ASSERT_FALSE(dir.path.empty());
    STrafficCheck check;
    ASSERT_NO_FATAL_FAILURE(ScanRecordAndCheckTraffic(sim, dir.path, check));
    const Lines& lines = check.lines;
    ASSERT_GE(lines.size(), size_t(3));
    EXPECT_EQ(lines.back(), "--- End of Test ---");

    const std::string indent(10, ' ');
    const std::set<std::string> always = {
        indent + "Nobody receives: 30010004 [ROOF] (2/1) update of nvoFanSpeed to 2/7: no uploaded node has 2/7",
        indent + "Lossy binding: 30010004 [ROOF] (2/1) nvoSupplyTemp to group 5",
        indent + "Lossy binding: 30010004 [ROOF] (2/1) nvoFanSpeed to 2/7",
    };
    const std::set<std::string> maybe = {
        // when the upload of the slow Display2 stopped early, its nviPower is not in the database
        indent + "Nobody receives: EMETER   [CELLAR] (1/20) update of nvoPower to broadcast: no input NV with "
                 "selector 0030 in any of them",
        indent + "Nobody receives: EMETER   [CELLAR] (1/20) update of nvoEnergy to broadcast: no input NV with "
                 "selector 0031 in any of them",
        indent + "Silent output: EMETER   [CELLAR] (1/20) nvoStatus bound to broadcast sent no update",
        indent + "Silent node: 00000004 (Neuron ID 070000002002) sent no frame",
        indent + "Silent node: 06000A04 (Neuron ID 070000001001) sent no frame",
        indent + "Silent node: 0C010004 [HALL1] (1/8) sent no frame",
        indent + "Silent node: 0C010004 [HALL3] (4/1) sent no frame",
        // the router passes other nodes' frames, never one of its own
        indent + "Silent node: 7E010004 [RISER] (1/100) sent no frame",
    };
    std::set<std::string> seen;
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        // up to the packet numbers (and, for bindings, the counts)
        std::string line = lines[i];
        if (const size_t p = line.find(", packet"); p != std::string::npos)
            line.resize(p);
        const std::string lossy = indent + "Lossy binding: ";
        if (const size_t c = line.find(": ", lossy.size()); line.rfind(lossy, 0) == 0 && c != std::string::npos)
            line.resize(c);
        // any acknowledged binding whose few updates in a short capture met a collision, or
        // the lossy VAV2, needed retries
        const bool retried = line.rfind(lossy, 0) == 0;
        EXPECT_TRUE(always.count(line) || maybe.count(line) || retried) << lines[i];
        seen.insert(line);
    }
    for (const std::string& line : always)
        EXPECT_TRUE(seen.count(line)) << line;
}

// Behind a router: what crosses it is matched with the node database like any traffic
// (the far sensor's updates, the panel's group 7 with its far members), and the analyzer,
// which sees one channel, reports silent only what never crosses: the sensor's binding to a
// lamp of its own channel, and the router, which passes others' frames.
TEST(TrafficSim, RoutedNetworkReportsOnlyWhatStaysBehindTheRouter)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--network", std::string(QUINTAR_SOURCE_DIR) + "/sim/networks/routed.json", "--rate", "3",
                           "--crc-error-rate", "0", "--exit-after", "120"}));
    STempDir dir;
    ASSERT_FALSE(dir.path.empty());
    STrafficCheck check;
    ASSERT_NO_FATAL_FAILURE(ScanRecordAndCheckTraffic(sim, dir.path, check));
    EXPECT_EQ(check.status, 1) << check.errors;
    const Lines& lines = check.lines;
    ASSERT_GE(lines.size(), size_t(5)) << check.out;
    EXPECT_NE(lines[1].find(", 4 nodes seen, 5 in the node database"), std::string::npos) << lines[1];
    EXPECT_EQ(lines.back(), "--- End of Test ---");

    const std::string indent(10, ' ');
    const std::set<std::string> expected = {
        indent + "Silent output: 0A040004 [HALL3] (2/3) nvoLocal bound to 01020004 [HALL4] (2/2) sent no update",
        indent + "Silent node: 00000004 [RISER] (1/100) sent no frame",
    };
    std::set<std::string> seen;
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        // a collision on the analyzer's channel may make an acknowledged binding retry
        if (lines[i].rfind(indent + "Lossy binding: ", 0) == 0)
            continue;
        EXPECT_TRUE(expected.count(lines[i])) << lines[i];
        seen.insert(lines[i]);
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
