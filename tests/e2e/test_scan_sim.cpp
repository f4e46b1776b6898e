// Scan and upload of kuv-sim's demo network over a real pty: the core's scan run in
// process, and quintar scan writing a capture file. What the upload brings back is
// compared with the simulator's own reading of its network description.
#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/capture/scan_run.h"
#include "core/report/report_log.h"
#include "sim/channel/network_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The demo network without traffic.
const std::vector<std::string> kQuietDemo = {"--rate", "0", "--crc-error-rate", "0", "--exit-after", "120"};

kuvsim::NetworkSpec DemoNetwork()
{
    kuvsim::NetworkSpec desc;
    std::string error;
    EXPECT_TRUE(kuvsim::ParseNetwork(kuvsim::DemoNetworkJson(), desc, error)) << error;
    return desc;
}

struct SExpectedNv {
    std::string name;
    std::string selfDoc;
    int type;
    bool output;
    int selector;
    int length;
};

// The NV records the upload should make of a node's NV list.
std::vector<SExpectedNv> ExpectedNvs(const kuvsim::NodeSpec& node)
{
    std::vector<SExpectedNv> out;
    for (const kuvsim::NvSpec& nv : node.nvs) {
        const int elements = std::max(nv.arrayCount, 1);
        for (int e = 0; e < elements; ++e) {
            const int index = static_cast<int>(out.size());
            const std::string suffix = nv.arrayCount > 0 ? "[" + std::to_string(e) + "]" : "";
            SExpectedNv x;
            x.name = nv.name.empty() ? CNetVar::DefaultName(index) : nv.name + suffix;
            x.selfDoc = nv.selfDoc.empty() ? "" : nv.selfDoc + suffix;
            if (!x.selfDoc.empty() && x.selfDoc.front() == '@' && x.selfDoc.back() == '.')
                x.selfDoc += x.name;
            x.type = nv.snvt;
            x.output = nv.output;
            x.selector = nv.selector < 0 ? 0x3FFF - index : nv.selector + e;
            x.length = nv.length;
            out.push_back(x);
        }
    }
    return out;
}

void ExpectUploaded(const CNeuron& n, const kuvsim::NodeSpec& desc)
{
    SCOPED_TRACE(desc.name);
    ASSERT_EQ(n.GetUploadState(), 255);
    EXPECT_TRUE(std::equal(desc.programId.begin(), desc.programId.end(), n.ReadOnlyImage().begin() + 13));
    EXPECT_EQ(n.GetModel(), desc.model);
    EXPECT_EQ(n.GetMinorModel(), desc.minorModel);
    EXPECT_EQ(n.GetLocationText(), desc.location);
    EXPECT_EQ(n.GetSelfDoc(), desc.hasSelfId ? desc.selfDoc : "");
    EXPECT_EQ(n.GetSnvtAddress() == 0xFFFF, desc.hostBased);

    EXPECT_EQ(n.HasTwoDomains(), desc.domains.size() == 2);
    for (size_t d = 0; d < desc.domains.size(); ++d) {
        const kuvsim::DomainSpec& ds = desc.domains[d];
        const int i = static_cast<int>(d);
        if (!ds.inUse) {
            EXPECT_EQ(n.GetDomainLength(i), -1);
            continue;
        }
        EXPECT_EQ(n.GetDomainLength(i), ds.domain.length);
        EXPECT_EQ(n.GetDomainIdText(i), ds.domain.Text());
        EXPECT_EQ(n.GetDomainSubnet(i), ds.subnet);
        EXPECT_EQ(n.GetDomainNode(i), ds.node);
        EXPECT_TRUE(std::equal(ds.key.begin(), ds.key.end(), n.DomainEntry(i) + 9));
    }

    EXPECT_EQ(n.GetAddressCount(), desc.addressCount);
    for (size_t a = 0; a < desc.addressTable.size(); ++a)
        EXPECT_TRUE(std::equal(desc.addressTable[a].begin(), desc.addressTable[a].end(),
                               n.GetAddressEntry(static_cast<int>(a))))
            << "address entry " << a;

    const std::vector<SExpectedNv> nvs = ExpectedNvs(desc);
    ASSERT_EQ(n.GetNetVarCount(), static_cast<int>(nvs.size()));
    EXPECT_EQ(n.GetNvCount(), static_cast<int>(nvs.size()));
    for (size_t i = 0; i < nvs.size(); ++i) {
        SCOPED_TRACE(nvs[i].name);
        const CNetVar& nv = *n.GetNetVar(static_cast<int>(i));
        EXPECT_EQ(nv.GetName(), nvs[i].name);
        EXPECT_EQ(nv.GetSelfDoc(), nvs[i].selfDoc);
        EXPECT_EQ(nv.GetTypeIndex(), nvs[i].type);
        EXPECT_EQ(nv.IsOutput(), nvs[i].output);
        EXPECT_EQ(nv.GetSelector(), nvs[i].selector);
        EXPECT_EQ(nv.GetLength(), nvs[i].length);
    }
}

const std::vector<std::string> kDemoReport = {"070000001001 Node is is not online",
                                              "070000002002 Node is applicationless"};

TEST(ScanSim, DemoNetworkIsFoundAndUploaded)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start(kQuietDemo)) << "kuv-sim did not start";
    CAppContext context;
    auto report = std::make_shared<CReportLog>();
    context.SetReportLog(report);
    auto serial = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
    serial->SetDevicePath(sim.Path());
    CNetMgmt::InstallLocalRequest(*serial, context.Timers());
    CSerialLink* link = serial.get();
    context.SetLink(std::move(serial));
    ASSERT_TRUE(link->Initialize());
    const std::string ident = link->Identify();
    ASSERT_TRUE(link->IsConnected()) << ident;

    CKuvDoc doc(context);
    CScanRun run(doc);
    ASSERT_EQ(run.OnScanUpload(run.GetControls()), CScanRun::ECommand::Started);
    CScanRun::ETick tick = CScanRun::ETick::Running;
    while (tick == CScanRun::ETick::Running)
        tick = run.Tick();
    ASSERT_EQ(tick, CScanRun::ETick::Finished) << run.GetStatusText();

    const kuvsim::NetworkSpec demo = DemoNetwork();
    const CNeuronList& nodes = doc.GetNodeList();
    // A node switched off (muted from the start) answers nothing, so no scan finds it.
    const auto heard =
        std::count_if(demo.nodes.begin(), demo.nodes.end(), [](const kuvsim::NodeSpec& desc) { return !desc.muted; });
    ASSERT_EQ(nodes.GetCount(), static_cast<int>(heard));
    EXPECT_EQ(nodes.FindByNeuronId(demo.analyzer.nid.data()), nullptr);
    for (const kuvsim::NodeSpec& desc : demo.nodes) {
        const CNeuron* n = nodes.FindByNeuronId(desc.nid.data());
        if (desc.muted) {
            EXPECT_EQ(n, nullptr) << desc.name;
            continue;
        }
        ASSERT_NE(n, nullptr) << desc.name;
        if (desc.state == 3) {
            EXPECT_EQ(n->GetUploadState(), 0) << desc.name;
            continue;
        }
        ExpectUploaded(*n, desc);
    }
    std::vector<std::string> lines = report->GetLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, kDemoReport);

    // The demo network's domains: 2A with subnets 1 and 2, and the AHU's second domain.
    const std::uint8_t d2a[1] = {0x2A};
    const std::uint8_t dblc[3] = {0x42, 0x4C, 0x44};
    ASSERT_NE(doc.GetDomainList().Find(1, d2a), nullptr);
    EXPECT_TRUE(doc.GetDomainList().Find(1, d2a)->HasSubnet(1));
    EXPECT_TRUE(doc.GetDomainList().Find(1, d2a)->HasSubnet(2));
    ASSERT_NE(doc.GetDomainList().Find(3, dblc), nullptr);
    EXPECT_TRUE(doc.GetDomainList().Find(3, dblc)->HasSubnet(1));
}

// Runs a command line; returns its stderr (2>&1) and the exit status.
std::string RunCommand(const std::string& command, int* status)
{
    return ShellOutput(command + " 2>&1", status);
}

TEST(ScanSim, CliScansOneSubnetIntoACaptureFile)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start(kQuietDemo)) << "kuv-sim did not start";
    char dir[] = "/tmp/quintar_scan_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/subnet2.kuv";
    int status = -1;
    const std::string text = RunCommand("XDG_CONFIG_HOME=" + std::string(dir) + " " QUINTAR_CLI_PATH " scan --port " +
                                            sim.Path() + " --subnet 2 -o " + out,
                                        &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Start Scan\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Loading: Node   3 of   3\nOK\n"), std::string::npos) << text;

    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    ASSERT_TRUE(doc.LoadFile(out, error)) << error;
    const kuvsim::NetworkSpec demo = DemoNetwork();
    std::vector<std::string> found;
    for (int i = 0; i < doc.GetNodeList().GetCount(); ++i)
        found.push_back(doc.GetNodeList().GetAt(i)->GetNeuronIdText());
    std::sort(found.begin(), found.end());
    // AHU, VAV1 and VAV2 are the nodes of subnet 2.
    EXPECT_EQ(found, (std::vector<std::string>{"050011223301", "050011223311", "050011223312"}));
    for (const kuvsim::NodeSpec& desc : demo.nodes)
        if (const CNeuron* n = doc.GetNodeList().FindByNeuronId(desc.nid.data()))
            ExpectUploaded(*n, desc);

    // Only what the analyzer has heard since: one service pin, no broadcasts.
    ASSERT_TRUE(sim.Command("pin Meter", "service pin: Meter"));
    const std::string listed =
        RunCommand("XDG_CONFIG_HOME=" + std::string(dir) + " " QUINTAR_CLI_PATH " scan --list-only --port " +
                       sim.Path() + " -o " + out,
                   &status);
    ASSERT_EQ(status, 0) << listed;
    ASSERT_TRUE(doc.LoadFile(out, error)) << error;
    ASSERT_EQ(doc.GetNodeList().GetCount(), 1) << listed;
    EXPECT_EQ(doc.GetNodeList().GetAt(0)->GetNeuronIdText(), "060000ABCD01");
    EXPECT_EQ(doc.GetNodeList().GetAt(0)->GetUploadState(), 255);

    // --all is for a scan that starts from a file's nodes: alone it is bad usage.
    const std::string all = RunCommand(
        QUINTAR_CLI_PATH " scan --all --port " + sim.Path() + " -o " + std::string(dir) + "/all.kuv", &status);
    EXPECT_EQ(status, 2) << all;
    EXPECT_NE(::access((std::string(dir) + "/all.kuv").c_str(), F_OK), 0);
    // --update starts from the file's nodes: the known one stays, the new ones are loaded;
    // with --all every node is uploaded again.
    const std::string update = std::string(dir) + "/update.kuv";
    const struct {
        const char* options;
        const char* summary;
    } updates[] = {{" --update ", "4 nodes, 3 uploaded, 1 already known, 0 errors\n"},
                   {" --all --update ", "4 nodes, 4 uploaded, 0 errors\n"}};
    for (const auto& u : updates) {
        const std::string updated =
            RunCommand("XDG_CONFIG_HOME=" + std::string(dir) + " " QUINTAR_CLI_PATH " scan --subnet 2 --port " +
                           sim.Path() + u.options + out + " -o " + update,
                       &status);
        ASSERT_EQ(status, 0) << updated;
        EXPECT_NE(updated.find(u.summary), std::string::npos) << updated;
        ASSERT_TRUE(doc.LoadFile(update, error)) << error;
        EXPECT_EQ(doc.GetNodeList().GetCount(), 4) << updated;
        EXPECT_EQ(doc.GetNodeList().GetAt(0)->GetNeuronIdText(), "060000ABCD01");
    }
    std::remove(update.c_str());

    // A port that is not there: one line, exit status 1, no file.
    const std::string bad = RunCommand(
        QUINTAR_CLI_PATH " scan --port " + std::string(dir) + "/none -o " + std::string(dir) + "/none.kuv", &status);
    EXPECT_EQ(status, 1) << bad;
    EXPECT_NE(::access((std::string(dir) + "/none.kuv").c_str(), F_OK), 0);
    std::remove(out.c_str());
    ::rmdir(dir);
}

// An analyzer that sends a status block unasked every 300 ms, between exchanges and inside
// replies: the scan finds and uploads the same nodes, and nothing it saves is made up.
TEST(ScanSim, ScanAgainstUnaskedStatusBlocksEvery300ms)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start(kQuietDemo)) << "kuv-sim did not start";
    ASSERT_TRUE(sim.Command("unasked 300", "unasked status blocks every 300 ms"));
    char dir[] = "/tmp/quintar_scan_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/unasked.kuv";
    int status = -1;
    const std::string text = RunCommand("XDG_CONFIG_HOME=" + std::string(dir) + " " QUINTAR_CLI_PATH " scan --port " +
                                            sim.Path() + " --subnet 2 --trace -o " + out,
                                        &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("3 nodes, 3 uploaded, 0 errors\n"), std::string::npos) << text;
    // the unasked blocks came and were thrown away
    EXPECT_TRUE(text.find("quintar: link: discarded") != std::string::npos ||
                text.find("quintar: link: skipped an unasked frame") != std::string::npos)
        << text;

    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    ASSERT_TRUE(doc.LoadFile(out, error)) << error;
    std::vector<std::string> found;
    for (int i = 0; i < doc.GetNodeList().GetCount(); ++i)
        found.push_back(doc.GetNodeList().GetAt(i)->GetNeuronIdText());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"050011223301", "050011223311", "050011223312"}));
    for (const kuvsim::NodeSpec& desc : DemoNetwork().nodes)
        if (const CNeuron* n = doc.GetNodeList().FindByNeuronId(desc.nid.data()))
            ExpectUploaded(*n, desc);
    std::remove(out.c_str());
    ::rmdir(dir);
}

}  // namespace
