// Exported pcap files as Wireshark decodes them: tshark's LonTalk fields of every
// packet match what our decoder finds, for frames of every form and for traffic
// recorded from the simulator. Skipped when tshark is not installed.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "tests/core/interchange/lon_frames.h"
#include "tests/e2e/cli_process.h"
#include "tests/e2e/capture_sim_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

const char* const kFields[] = {"lon.srcnet", "lon.srcnode", "lon.addrfmt",   "lon.pdufmt",    "lon.domainlen",
                               "lon.dstnet", "lon.dstnode", "lon.dstgrp",    "lon.grp",       "lon.grpmem",
                               "lon.uid",    "lon.domain",  "lon.tpdu_type", "lon.spdu_type", "lon.trans_no",
                               "lon.prio",   "cnip.type",   "cnip.protocol"};
constexpr size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

bool HaveTshark()
{
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// Output of a shell command (stderr dropped) and its exit status.
int RunShell(const std::string& command, std::string& out)
{
    int status = -1;
    out = ShellOutput(command + " 2>/dev/null", &status);
    return status;
}

// The command line of quintar with these arguments (none with blanks or quotes).
std::string Cli(const std::vector<std::string>& args)
{
    std::string command = QUINTAR_CLI_PATH;
    for (const std::string& a : args) {
        command += ' ';
        command += a;
    }
    return command;
}

std::vector<std::vector<std::string>> TsharkFields(const std::string& pcap)
{
    std::string command = "tshark -n -r '" + pcap + "' -T fields -E separator=/t -E occurrence=f";
    for (const char* f : kFields)
        command += std::string(" -e ") + f;
    std::string out;
    EXPECT_EQ(RunShell(command, out), 0) << command;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        row.resize(kFieldCount);
        rows.push_back(row);
    }
    return rows;
}

std::string Hex(int v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v);
    return text;
}

std::string Bytes(const uint8_t* p, int n)
{
    std::string text;
    char b[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        text += b;
    }
    return text;
}

// Our decoder's view of a packet in tshark's field form. Wireshark names the
// group-acknowledgement form's first destination bytes "dstgrp" and "dstnode" (they
// are the original sender's subnet and node), and reads the AuthPDU type through a
// mask of its own, so that type is not compared.
std::vector<std::string> OurFields(const CLON_Packet& p)
{
    std::vector<std::string> f(kFieldCount);
    const int format = p.GetAddressFormat();
    const bool groupAck = format == kAddrSubnetNode && (p.ImageByte(lon_image::kSourceNode) & 0x80) == 0;
    f[0] = Hex(p.GetSubnet(kWhichSource));
    f[1] = Hex(p.GetNode(kWhichSource));
    f[2] = Hex(format);
    f[3] = Hex(p.GetPduFormat());
    const int codes[7] = {0, 1, -1, 2, -1, -1, 3};
    f[4] = Hex(codes[p.GetDomainLength()]);
    if (format == kAddrGroup) {
        f[7] = Hex(p.GetGroup());
    } else if (groupAck) {
        f[7] = Hex(p.GetSubnet(kWhichDestination));
        f[6] = Hex(p.GetNode(kWhichDestination));
        f[8] = Hex(p.ImageByte(lon_image::kDestination + 2));
        f[9] = Hex(p.ImageByte(lon_image::kDestination + 3));
    } else {
        f[5] = Hex(p.GetSubnet(kWhichDestination));
        if (format == kAddrSubnetNode)
            f[6] = Hex(p.GetNode(kWhichDestination));
    }
    if (format == kAddrNeuronId) {
        int n = 0;
        const uint8_t* id = p.GetNeuronIdBytes(n);
        f[10] = Bytes(id, n);
    }
    int domainCount = 0;
    const uint8_t* domain = p.GetDomainBytes(domainCount);
    f[11] = Bytes(domain, domainCount);
    if (p.GetPduFormat() == kPduTpdu)
        f[12] = Hex(p.GetPduType());
    if (p.GetPduFormat() == kPduSpdu)
        f[13] = Hex(p.GetPduType());
    if (!p.GetTransactionText().empty())
        f[14] = Hex(std::stoi(p.GetTransactionText()));
    f[15] = p.IsPriority() ? "1" : "0";
    f[16] = "0x01";
    f[17] = "0";
    return f;
}

// tshark rows in the same form: what we do not compare is blanked.
std::vector<std::string> Normalised(std::vector<std::string> row, const CLON_Packet& p)
{
    if (row[11] == "<MISSING>")
        row[11].clear();
    if (p.GetAddressFormat() != kAddrNeuronId)
        row[10].clear();  // a service pin message shows its Neuron ID in the same field
    if (p.GetPduFormat() == kPduApdu || p.GetPduFormat() == kPduAuth) {
        row[12].clear();
        row[13].clear();
    }
    return row;
}

void CompareWithTshark(const CKuvDoc& doc, const std::string& pcap, size_t& compared)
{
    const auto rows = TsharkFields(pcap);
    size_t row = 0;
    for (const auto& packet : doc.GetPacketList()) {
        if (packet->IsBad())
            continue;
        ASSERT_LT(row, rows.size()) << "tshark shows fewer packets";
        const auto theirs = Normalised(rows[row++], *packet);
        const auto ours = OurFields(*packet);
        for (size_t i = 0; i < kFieldCount; ++i)
            EXPECT_EQ(theirs[i], ours[i]) << "packet " << packet->GetNumber() << " field " << kFields[i];
        ++compared;
    }
    EXPECT_EQ(row, rows.size()) << "tshark shows more packets";
}

class PcapTshark : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTshark())
            GTEST_SKIP() << "tshark is not installed";
        m_dir = std::filesystem::temp_directory_path() / ("quintar_tshark_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    std::filesystem::path m_dir;
    CAppContext m_context;
};

TEST_F(PcapTshark, EveryFrameFormDecodesAlike)
{
    CKuvDoc doc(m_context);
    lon_frames::AddAllForms(doc.GetPacketList());
    doc.SetRecordingStartTime(1'800'000'000);
    std::string error;
    ASSERT_TRUE(doc.SaveFile(Path("forms.kuv"), error)) << error;

    std::string out;
    ASSERT_EQ(RunShell(Cli({"export", "--pcap", Path("forms.pcap"), Path("forms.kuv")}), out), 0);
    size_t compared = 0;
    CompareWithTshark(doc, Path("forms.pcap"), compared);
    EXPECT_EQ(compared, lon_frames::AllForms().size());
}

TEST_F(PcapTshark, SimulatorTrafficDecodesAlike)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--rate", "5000", "--seed", "5"})) << "kuv-sim did not start";
    std::string out;
    ASSERT_EQ(
        RunShell(Cli({"capture", "--port", sim.Path(), "--packets", "300", "--mode", "1", "-o", Path("sim.kuv")}), out),
        0);
    ASSERT_EQ(RunShell(Cli({"export", "--pcap", Path("sim.pcap"), Path("sim.kuv")}), out), 0);

    CKuvDoc doc(m_context);
    std::string error;
    ASSERT_TRUE(doc.LoadFile(Path("sim.kuv"), error)) << error;
    size_t compared = 0;
    CompareWithTshark(doc, Path("sim.pcap"), compared);
    EXPECT_GT(compared, 200u);

    // and back: the imported capture holds the same good frames
    ASSERT_EQ(RunShell(Cli({"import", Path("sim.pcap"), "-o", Path("back.kuv")}), out), 0);
    CKuvDoc back(m_context);
    ASSERT_TRUE(back.LoadFile(Path("back.kuv"), error)) << error;
    EXPECT_EQ(back.GetPacketList().GetCount(), compared);

    // the statistics of the imported capture count every good packet
    ASSERT_EQ(RunShell(Cli({"stats", "--csv", Path("back.kuv")}), out), 0);
    EXPECT_EQ(out.rfind("section,item,value\r\nsummary,packets," + std::to_string(compared) + "\r\n", 0), 0u) << out;
    ASSERT_EQ(RunShell(Cli({"stats", Path("back.kuv")}), out), 0);
    EXPECT_NE(out.find("Services:\n"), std::string::npos) << out;
}

}  // namespace
