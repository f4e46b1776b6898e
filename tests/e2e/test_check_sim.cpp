// quintar check on kuv-sim's demo network: scanned with quintar scan, the report names
// exactly the network's deliberate faults, in node-list order, in the saved-text form.
#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/report/report_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The demo network's nodes with findings, by Neuron ID.
const std::string kOccSensor = "070000001001";
const std::string kSpare = "070000002002";
// This node and kPushbutton share the address 1/9, so whichever comes second in the node list gets
// the finding.
const std::string kDisplay2 = "0412345678B3";
const std::string kPushbutton = "0412345678C4";
const std::string kAhu = "050011223301";
const std::string kVav1 = "050011223311";

// Selects which findings are expected. mutedNode matters only while states is true, since without
// status requests a silent node goes unnoticed.
struct SFindings {
    bool states = true;
    bool warnUnbound = true;
    std::string mutedNode;  // Neuron ID of a node that does not answer
};

// The report the check of the demo network should give, built from the node order of
// the scanned file.
Lines ExpectedReport(const CNeuronList& nodes, const SFindings& f)
{
    // The two escaped bytes are the UTF-8 form of an acute accent. The "s" after them is no hex
    // digit, so the escape ends where it should.
    Lines lines = {"--- Start Test ---", "Check Subnet/Node\xC2\xB4s ..."};
    // The first of the two nodes that share an address passes without a finding; only the second
    // can name an earlier one.
    bool sawDuplicate = false;
    for (int i = 0; i < nodes.GetCount(); ++i) {
        const CNeuron& n = *nodes.GetAt(i);
        const std::string id = n.GetNeuronIdText();
        const std::string heading = "@Neuron: " + n.GetDisplayName();
        if (f.states && id == kOccSensor)
            lines.insert(lines.end(), {heading, "1Neuron-Status: APPL_UNCNFG"});
        if (f.states && id == kSpare)
            lines.insert(lines.end(), {heading, "1Neuron-Status: NO_APPL_UNCNFG"});
        if (f.states && id == f.mutedNode)
            lines.insert(lines.end(), {heading, "1Query_Status failed"});
        if (id == kDisplay2 || id == kPushbutton) {
            if (sawDuplicate) {
                // Names the other node of the pair: when kDisplay2 comes second, the earlier one
                // is kPushbutton, shown as 01020004. Both carry the same location text, so only
                // the number tells them apart.
                const std::string earlier = id == kDisplay2 ? "01020004 [HALL2]" : "0C010004 [HALL2]";
                lines.insert(lines.end(), {heading, "1" + earlier + " has same Net/Node: 1/9 in Domain: '2A'"});
            }
            sawDuplicate = true;
        }
    }
    // The list is walked a second time because all connection findings come after all address
    // findings, each part in node order.
    lines.push_back("Check Connections ...");
    for (int i = 0; i < nodes.GetCount(); ++i) {
        const CNeuron& n = *nodes.GetAt(i);
        const std::string id = n.GetNeuronIdText();
        if (id == kAhu) {
            // The group should have 4 members but only 3 are found, numbered 0 to 2. These lines
            // depend on no option, so they are expected in every run.
            lines.insert(lines.end(),
                         {"@Neuron: 30010004 [ROOF]", "1Check group: 5  NV: nvoSupplyTemp", "2Group-Size: 4  found: 3",
                          "2Group-Member  0: 30010004 [ROOF]", "2Group-Member  1: 30020004 [OFF101]",
                          "2Group-Member  2: 30020004 [OFF102]", "1Check Net/Node Addressing: 2/7 for NV: nvoFanSpeed",
                          "2Destination-Neuron not found; in Domain: 2A"});
            // Goes under the heading already written for this node. The occupancy sensor below has
            // no other connection finding, so there the heading comes and goes with the warning.
            if (f.warnUnbound)
                lines.push_back("1Output-NV not bound: nvoAlarm");
        }
        if (id == kOccSensor && f.warnUnbound)
            lines.insert(lines.end(), {"@Neuron: 06000A04", "1Output-NV not bound: nvoOccupancy"});
    }
    lines.push_back("--- End of Test ---");
    return lines;
}

// Every line ends in CR LF, the last one too, so the result can be compared with the CLI's output
// as a whole.
std::string SavedText(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += ReportSavedLine(line) + "\r\n";
    return text;
}

TEST(CheckSim, DemoNetworkReportsItsDeliberateFaults)
{
    CCaptureSim sim;
    // Without background traffic the scan is quick, and without CRC errors nothing but the
    // network's own faults can reach the report.
    ASSERT_TRUE(sim.Start({"--rate", "0", "--crc-error-rate", "0", "--exit-after", "120"})) << "kuv-sim did not start";
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/quintar_check_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = dir;
    // The assignment in front of the command holds for that command alone and keeps the user's own
    // settings out of the test.
    const std::string cli = "XDG_CONFIG_HOME=" + base + " " QUINTAR_CLI_PATH;
    const std::string file = base + "/demo.kuv";
    const std::string errorFile = base + "/stderr.txt";
    int status = -1;
    std::string errors;

    RunCli(cli + " scan --port " + sim.Path() + " -o " + file, errorFile, &status, &errors);
    ASSERT_EQ(status, 0) << errors;
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    ASSERT_TRUE(doc.LoadFile(file, error)) << error;
    const CNeuronList& nodes = doc.GetNodeList();
    // Checked first because the expected report is built from this list: a node missing from the
    // scan would be missing from both sides and go unnoticed.
    ASSERT_EQ(nodes.GetCount(), 14);

    struct SRun {
        const char* options;
        SFindings findings;
    };
    // The values are states, warnUnbound and mutedNode in that order; empty braces keep the
    // defaults. The last two runs expect the same report, as a check without a port has no states
    // to ask for.
    const std::vector<SRun> runs = {
        {" --port PTY", {}},
        {" --port PTY --no-warn-unbound", {true, false, ""}},
        {" --port PTY --no-states", {false, true, ""}},
        {"", {false, true, ""}},  // no analyzer: no states
    };
    for (const SRun& r : runs) {
        SCOPED_TRACE(r.options);
        // PTY stands for the simulator's path, known only at run time. The last run has no such
        // word and is left as it is.
        std::string options = r.options;
        if (const size_t at = options.find("PTY"); at != std::string::npos)
            options.replace(at, 3, sim.Path());
        const std::string out = RunCli(cli + " check " + file + options, errorFile, &status, &errors);
        // the demo network always has findings
        EXPECT_EQ(status, 1) << errors;
        EXPECT_EQ(out, SavedText(ExpectedReport(nodes, r.findings)));
        // Findings set the exit status to 1 but are results, so stderr stays empty.
        EXPECT_EQ(errors, "");
    }

    // A node that stops answering is reported, and the check goes on.
    bool ok = false;
    // Muted only after the runs above, which expect this node to answer. It was scanned earlier,
    // so it is still in the file and the check still asks it.
    sim.Control("mute VAV1", &ok);
    ASSERT_TRUE(ok);
    SFindings muted;
    muted.mutedNode = kVav1;
    const std::string out = RunCli(cli + " check " + file + " --port " + sim.Path(), errorFile, &status, &errors);
    EXPECT_EQ(status, 1) << errors;
    EXPECT_EQ(out, SavedText(ExpectedReport(nodes, muted)));

    // A file that is not there: one line on stderr, status 1, no report.
    const std::string none = RunCli(cli + " check " + base + "/none.kuv", errorFile, &status, &errors);
    // Status 1 also means findings, so the empty report and the line on stderr are what mark this
    // as a failure.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(none, "");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

    // The files go first, since rmdir removes only an empty directory.
    std::remove(file.c_str());
    std::remove(errorFile.c_str());
    ::rmdir(dir);
}

// A node database without faults: the bare report and status 0.
TEST(CheckSim, NoFindingsExitsZero)
{
    char dir[] = "/tmp/quintar_check_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = dir;
    const std::string file = base + "/one.kuv";
    const std::string errorFile = base + "/stderr.txt";
    {
        CAppContext context;
        CKuvDoc doc(context);
        doc.OnNewDocument();
        // Only the first six bytes are given, the length of a Neuron ID; the initializer sets the
        // other eight to zero.
        std::uint8_t identity[14] = {4, 0, 0, 0, 0, 1};
        doc.GetNodeList().AddNeuron(identity);
        std::string error;
        ASSERT_TRUE(doc.SaveFile(file, error)) << error;
    }
    int status = -1;
    std::string errors;
    const std::string out =
        RunCli("XDG_CONFIG_HOME=" + base + " " QUINTAR_CLI_PATH " check " + file, errorFile, &status, &errors);
    EXPECT_EQ(status, 0) << errors;
    // The closing line shows that the check ran to its end, which status 0 alone would not.
    EXPECT_NE(out.find("--- End of Test ---"), std::string::npos) << out;
    std::remove(file.c_str());
    std::remove(errorFile.c_str());
    ::rmdir(dir);
}

// A capture file without nodes has nothing to check: a one-line failure.
TEST(CheckSim, FileWithoutNodesIsRefused)
{
    char dir[] = "/tmp/quintar_check_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = dir;
    const std::string file = base + "/empty.kuv";
    const std::string errorFile = base + "/stderr.txt";
    {
        CAppContext context;
        CKuvDoc doc(context);
        // No node is added before saving, so the file is valid but its node list is empty.
        doc.OnNewDocument();
        std::string error;
        ASSERT_TRUE(doc.SaveFile(file, error)) << error;
    }
    int status = -1;
    std::string errors;
    const std::string out =
        RunCli("XDG_CONFIG_HOME=" + base + " " QUINTAR_CLI_PATH " check " + file, errorFile, &status, &errors);
    EXPECT_EQ(status, 1);
    // The refusal comes before any report line, not even the opening one, so a script never takes
    // it for a check without findings.
    EXPECT_EQ(out, "");
    EXPECT_EQ(errors, "quintar: " + file + " holds no nodes\n");
    std::remove(file.c_str());
    std::remove(errorFile.c_str());
    ::rmdir(dir);
}

}  // namespace
