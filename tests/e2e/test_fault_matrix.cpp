// The fault matrix: every fault of the simulator's control channel at every stage of
// the link's work. Each case must end within the deadlines (a frame 1000 ms, a
// transaction 1500 ms), keep what was fetched and saved, and the next Identify recovers.

#include "tests/e2e/capture_sim_process.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filt_def.h"
#include "core/capture/filter_doc.h"
#include "core/filters/lon_filter.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/capture/scan_run.h"
#include "core/report/report_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

long ElapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// RoomCtrl of the demo network: Neuron ID and program ID.
const uint8_t kRoomCtrl[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x90, 0x00, 0x01, 0x0A, 0x04, 0x00, 0x04, 0x01};

// Frame deadline 1000 ms; a network-management exchange adds its 1500 ms transaction
// deadline. Scheduling slack on a loaded CI machine on top.
constexpr long kLinkBoundMs = 1000 + 500;
constexpr long kTransactionBoundMs = 1000 + 1500 + 500;

// WallSwitch and Display1 of the demo network: the scan cases upload RoomCtrl between them.
const uint8_t kWallSwitchId[6] = {0x04, 0x12, 0x34, 0x56, 0x78, 0xA1};
const uint8_t kDisplay1Id[6] = {0x04, 0x12, 0x34, 0x56, 0x78, 0xB2};

// The Neuron IDs of the fourteen nodes a scan of the demo network finds (the router and
// the two nodes behind it included).
const std::set<std::string> kDemoIds = {"04123456789A", "0412345678A1", "0412345678B2", "0412345678B3", "0412345678C4",
                                        "050011223301", "050011223311", "050011223312", "060000ABCD01", "070000001001",
                                        "070000002002", "0500112233FE", "0412345678B5", "0412345678D6"};

std::string HexText(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

template <size_t N>
std::string HexText(const std::array<uint8_t, N>& bytes)
{
    return HexText(bytes.data(), N);
}

// What an upload stores before the self-identification data: read-only data, domains,
// location, address table.
std::string NodeImages(const CNeuron& n)
{
    return HexText(n.ReadOnlyImage()) + "\n" + HexText(n.DomainImage()) + "\n" + HexText(n.ConfigImage()) + "\n" +
           HexText(n.AddressImage()) + "\n";
}

// Everything an upload stores in a node, as text: a lost or changed byte shows.
std::string NodeFingerprint(const CNeuron& n)
{
    std::string text = n.GetNeuronIdText() + " " + std::to_string(n.GetUploadState()) + " " + n.GetSelfDoc() + "\n" +
                       NodeImages(n) + HexText(n.SnvtHeaderImage()) + "\n";
    for (int i = 0; i < n.GetNetVarCount(); ++i) {
        const CNetVar& nv = *n.GetNetVar(i);
        text += nv.GetName() + "|" + nv.GetSelfDoc() + "|" + std::to_string(nv.GetArrayCount()) + "|" +
                HexText(nv.Configuration()) + HexText(nv.Fixed()) + HexText(nv.Descriptor()) + "\n";
    }
    return text;
}

std::set<std::string> NeuronIds(const CNeuronList& nodes)
{
    std::set<std::string> ids;
    for (int i = 0; i < nodes.GetCount(); ++i)
        ids.insert(nodes.GetAt(i)->GetNeuronIdText());
    return ids;
}

// A report collector that gives a control command when the first line starting with the
// trigger text arrives: a fault at a known point inside a scan step, from the test log.
class CTriggerReport : public CReportLog {
public:
    void Arm(CCaptureSim& sim, std::string trigger, std::string command)
    {
        m_sim = &sim;
        m_trigger = std::move(trigger);
        m_command = std::move(command);
        m_given = false;
        m_answer.clear();
    }
    void Disarm() { m_sim = nullptr; }
    bool IsGiven() const { return m_given; }
    Clock::time_point GivenAt() const { return m_at; }
    const std::vector<std::string>& Answer() const { return m_answer; }

    void AddLine(const std::string& text) override
    {
        CReportLog::AddLine(text);
        if (!m_sim || m_given || text.rfind(m_trigger, 0) != 0)
            return;
        m_at = Clock::now();
        bool ok = false;
        m_answer = m_sim->Control(m_command, &ok);
        m_given = ok;
        m_sim = nullptr;
    }

private:
    CCaptureSim* m_sim = nullptr;
    std::string m_trigger;
    std::string m_command;
    bool m_given = false;
    Clock::time_point m_at;
    std::vector<std::string> m_answer;
};

class FaultMatrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start({"--rate", "2000", "--seed", "11"})) << "kuv-sim did not start";
        auto owned = std::make_unique<CSerialLink>(context.GetProfile(), context.GetClock());
        link = owned.get();
        link->SetDevicePath(sim.Path());
        CNetMgmt::InstallLocalRequest(*link, context.Timers());
        context.SetLink(std::move(owned));
        ASSERT_TRUE(link->Initialize()) << link->GetOpenError();
        ASSERT_TRUE(Connect());
        doc = std::make_unique<CKuvDoc>(context);
        doc->OnNewDocument();
        node.SetIdentity(kRoomCtrl);
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        savePath = base + "fault_matrix_" + std::to_string(::getpid()) + ".kuv";
    }
    void TearDown() override { std::remove(savePath.c_str()); }

    bool Connect()
    {
        const std::string text = link->Identify();
        return link->IsConnected() && text.rfind("KUV", 0) == 0;
    }

    // Waits (bounded) until the analyzer holds at least n packets.
    bool WaitForPackets(size_t n)
    {
        const auto start = Clock::now();
        while (ElapsedMs(start) < 10000) {
            if (link->GetStatus(true) && link->GetStatusBlock().packetsInBuffer >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Recording with five packets fetched and saved-file checks possible, then the nodes'
    // own traffic off so that a scan's exchanges are not slowed by a busy channel.
    void StartQuietCapture()
    {
        ASSERT_TRUE(doc->StartRecording(1));
        ASSERT_TRUE(WaitForPackets(10));
        ASSERT_EQ(doc->FetchPackets(5), 5u);
        bool ok = false;
        sim.Control("traffic off", &ok);
        ASSERT_TRUE(ok);
        context.SetReportLog(report);
    }

    // Forgets pending faults and connects again, after a hang-up on the pty path the
    // simulator answered. Bounded by one frame deadline.
    void Recover(const std::string& fault, const std::vector<std::string>& answer)
    {
        bool ok = false;
        sim.Control("fault clear", &ok);
        EXPECT_TRUE(ok);
        if (fault == "hangup") {
            ASSERT_FALSE(answer.empty());
            link->SetDevicePath(answer[0]);
            link->Reopen();
            ASSERT_TRUE(link->HasPort());
        }
        const auto start = Clock::now();
        EXPECT_TRUE(Connect());
        EXPECT_LE(ElapsedMs(start), kLinkBoundMs);
        EXPECT_TRUE(link->GetStatus(true));
    }

    // The analyzer forgets the IDs it has heard, so that an upload-only scan takes no
    // new nodes from them.
    void DrainSeenList()
    {
        uint8_t ids[CNetworkScan::kIdListBytes];
        for (int i = 0; i < 16 && link->ReadIdList(ids, sizeof ids) > 0; ++i) {}
    }

    // Index of the node with this Neuron ID in the document's node list, -1 if none.
    int IndexOf(const uint8_t id[6]) const
    {
        const CNeuronList& nodes = doc->GetNodeList();
        return nodes.IndexOf(nodes.FindByNeuronId(id));
    }

    // Adds the node with program ID "?" as the seen list does.
    void AddUnknown(const uint8_t id[6])
    {
        uint8_t identity[14] = {};
        std::copy(id, id + 6, identity);
        identity[6] = '?';
        doc->GetNodeList().AddNeuron(identity);
    }

    std::vector<std::string> ReportLinesWith(const std::string& text) const
    {
        std::vector<std::string> out;
        for (const std::string& line : report->GetLines())
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }

    // The test log's "@" line (program ID left out) that starts each node's upload, the
    // "1ok" that ends a finished one, and the error lines.
    std::vector<std::string> TestLogMarks() const
    {
        std::vector<std::string> marks;
        for (const std::string& line : report->GetLines()) {
            if (line.rfind('@', 0) == 0)
                marks.push_back("@");
            else if (line == "1ok" || line.rfind("0412345678", 0) == 0)
                marks.push_back(line);
        }
        return marks;
    }

    CAppContext context;
    CCaptureSim sim;
    CSerialLink* link = nullptr;
    std::unique_ptr<CKuvDoc> doc;
    CNetMgmt nm{context};
    CNeuron node;
    std::string savePath;
    std::shared_ptr<CTriggerReport> report = std::make_shared<CTriggerReport>();
};

struct SStage {
    const char* name;
    long boundMs;
};

TEST_F(FaultMatrix, EveryFaultAtEveryStage)
{
    ASSERT_TRUE(doc->StartRecording(1));
    ASSERT_TRUE(WaitForPackets(10));
    ASSERT_EQ(doc->FetchPackets(5), 5u);
    // a group of two entries for the filter-activation stage
    for (int subnet : {1, 2}) {
        auto f = std::make_unique<CLON_Filter>(doc.get(), CLON_Filter::kAddressFilter);
        f->m_name = "subnet " + std::to_string(subnet);
        f->m_sourceSubnet = subnet;
        doc->GetFilterSet().AddGroupEntry(doc.get(), doc->GetFilterSet().AddFilter(std::move(f)));
    }

    using StageRun = std::function<bool()>;
    const std::vector<std::pair<SStage, StageRun>> stages = {
        {{"identify", kLinkBoundMs}, [&] { return Connect(); }},
        {{"status", kLinkBoundMs}, [&] { return link->GetStatus(true); }},
        {{"fetch", kLinkBoundMs}, [&] { return doc->FetchPackets(3) == 3; }},
        {{"filter activation", kLinkBoundMs * 3}, [&] { return ActivateFilters(*doc); }},
        {{"own neuron id", kTransactionBoundMs}, [&] { return link->ReadOwnNeuronId(); }},
        {{"read memory", kTransactionBoundMs},
         [&] {
             uint8_t buffer[8];
             return nm.NmReadMemory(&node, 1, 0, 6, buffer);
         }},
    };
    const char* const faults[] = {"noreply", "short", "stall", "oversize", "garbage", "hangup"};

    std::string table;
    for (const auto& [stage, run] : stages) {
        for (const char* fault : faults) {
            SCOPED_TRACE(std::string(stage.name) + " / " + fault);
            ASSERT_TRUE(link->IsConnected() || Connect());
            ASSERT_TRUE(WaitForPackets(5));
            // what was fetched and saved before the fault
            std::string error;
            ASSERT_TRUE(doc->SaveFile(savePath, error)) << error;
            const Bytes saved = ReadAll(savePath);
            const size_t before = doc->GetPacketList().GetCount();

            bool ok = false;
            const std::vector<std::string> answer = sim.Control(std::string("fault ") + fault, &ok);
            ASSERT_TRUE(ok);
            const auto start = Clock::now();
            const bool result = run();
            const long ms = ElapsedMs(start);
            EXPECT_LE(ms, stage.boundMs);
            table += std::string(stage.name) + " | " + fault + " | " + (result ? "ok" : "failed") + " | " +
                     std::to_string(ms) + " ms\n";
            if (std::string(fault) == "hangup") {
                // the line is gone; ActivateFilters sends every entry despite failures and
                // reports the group as active, so only the link shows it there
                EXPECT_FALSE(link->IsConnected());
                if (std::string(stage.name) != "filter activation") {
                    EXPECT_FALSE(result);
                }
            }
            EXPECT_GE(doc->GetPacketList().GetCount(), before);
            EXPECT_EQ(ReadAll(savePath), saved);

            sim.Control("fault clear", &ok);
            if (std::string(fault) == "hangup") {
                ASSERT_FALSE(answer.empty());
                link->SetDevicePath(answer[0]);
                link->Reopen();
                ASSERT_TRUE(link->HasPort());
            }
            const auto recover = Clock::now();
            EXPECT_TRUE(Connect());
            EXPECT_LE(ElapsedMs(recover), kLinkBoundMs);
            EXPECT_TRUE(link->GetStatus(true));
            if (doc->IsFiltersActive() || std::string(stage.name) == "filter activation") {
                EXPECT_TRUE(DeactivateFilters(*doc));
            }
        }
    }
    std::printf("stage | fault | result | time\n%s", table.c_str());
}

TEST_F(FaultMatrix, NodeThatNeverAnswersOrFails)
{
    struct SCase {
        const char* on;
        const char* off;
        const char* expect;
    } cases[] = {{"mute RoomCtrl", "unmute RoomCtrl", "muted"},
                 {"failcodes RoomCtrl on", "failcodes RoomCtrl off", ""}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.on);
        bool ok = false;
        sim.Control(c.on, &ok);
        ASSERT_TRUE(ok);
        uint8_t buffer[8];
        const auto start = Clock::now();
        EXPECT_FALSE(nm.NmReadMemory(&node, 1, 0, 6, buffer));
        EXPECT_LE(ElapsedMs(start), kTransactionBoundMs);
        // the link itself stays usable
        EXPECT_TRUE(link->IsConnected());
        EXPECT_TRUE(link->GetStatus(true));
        sim.Control(c.off, &ok);
        ASSERT_TRUE(ok);
        // The node answers again. The channel is busy (the demo's traffic 2000 times over,
        // its CRC errors, the router's copies), so one transaction may lose every retry to
        // collisions; a few in a row may not.
        bool answered = false;
        for (int attempt = 0; attempt < 3 && !answered; ++attempt)
            answered = nm.NmReadMemory(&node, 1, 0, 6, buffer);
        EXPECT_TRUE(answered);
        EXPECT_TRUE(Connect());
    }
}

// A scan under each link fault, at the start and in the middle of finding the nodes and
// of uploading one, and with RoomCtrl silent or answering with failure codes. A dead link
// fails every further exchange at once, so a case ends within one frame deadline of the
// fault; a node fault costs one transaction and the scan goes on. What was found or
// uploaded before stays as it was, the capture is untouched, and the next Identify
// recovers.
TEST_F(FaultMatrix, ScanAndUploadUnderEveryFault)
{
    StartQuietCapture();
    context.SetTestLog(true);
    CNeuronList& nodes = doc->GetNodeList();
    CNetworkScan scan(*doc);

    // On a sound line: how long finding the nodes takes, and that it finds them all.
    nodes.RemoveAll();
    DrainSeenList();
    auto start = Clock::now();
    {
        CScanRun run(*doc);
        run.OnScanUpload(run.GetControls());
        ASSERT_EQ(run.Tick(), CScanRun::ETick::Running);
    }
    const long findMs = ElapsedMs(start);
    ASSERT_EQ(NeuronIds(nodes), kDemoIds);

    // WallSwitch uploaded, then RoomCtrl and Display1 by an upload-only scan: the list
    // every upload case starts from, and what a sound upload brings.
    long uploadMs = 0;
    std::string roomCtrl, roomCtrlImages, display1;
    auto uploadReference = [&] {
        nodes.RemoveAll();
        AddUnknown(kWallSwitchId);
        AddUnknown(kRoomCtrl);
        AddUnknown(kDisplay1Id);
        ASSERT_TRUE(scan.UploadNode(0));
        DrainSeenList();
        CScanRun run(*doc);
        CScanOptions controls = run.GetControls();
        controls.uploadOnly = true;
        run.OnScanUpload(controls);
        const auto from = Clock::now();
        CScanRun::ETick tick;
        while ((tick = run.Tick()) == CScanRun::ETick::Running) {}
        uploadMs = ElapsedMs(from);
        ASSERT_EQ(tick, CScanRun::ETick::Finished);
        ASSERT_EQ(nodes.GetCount(), 3);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(nodes.GetAt(i)->GetUploadState(), upload_state::kComplete);
        roomCtrl = NodeFingerprint(*nodes.GetAt(1));
        roomCtrlImages = NodeImages(*nodes.GetAt(1));
        display1 = NodeFingerprint(*nodes.GetAt(2));
    };

    enum EPhase { kFindStart, kFindMiddle, kSeenList, kUploadStart, kUploadMiddle };
    const char* const phaseNames[] = {"find, start", "find, middle", "seen list (upload only)", "upload, start",
                                      "upload, middle"};
    // A link fault is given as "fault NAME" and cleared by "fault clear"; a node fault
    // has its own command to end it.
    struct SFault {
        const char* name;
        const char* on;
        const char* off;
    };
    const std::vector<SFault> startFaults = {
        {"noreply", "fault noreply", nullptr},
        {"short", "fault short", nullptr},
        {"stall", "fault stall", nullptr},
        {"oversize", "fault oversize", nullptr},
        {"garbage", "fault garbage", nullptr},
        {"hangup", "fault hangup", nullptr},
        {"mute RoomCtrl", "mute RoomCtrl", "unmute RoomCtrl"},
        {"failcodes RoomCtrl", "failcodes RoomCtrl on", "failcodes RoomCtrl off"},
    };
    // In the middle of a step, a lost reply, a short one and a hang-up stand for the
    // rest: the link layer itself is tried with every fault above.
    const std::vector<SFault> middleFaults = {startFaults[0], startFaults[1], startFaults[5]};
    // An upload-only scan reads nothing but the seen list in its first step.
    const std::vector<SFault> seenListFaults = {startFaults[0], startFaults[5]};
    // The test-log line after which a fault counts as "in the middle": the first node
    // found, or RoomCtrl's NV configuration read (the self-identification data next).
    const char* const middleTriggers[] = {"", "AddNeuron: ", "", "", "num_netvars: "};

    std::string table;
    for (EPhase phase : {kFindMiddle, kUploadStart, kUploadMiddle, kSeenList, kFindStart}) {
        const bool find = phase == kFindStart || phase == kFindMiddle;
        const bool middle = phase == kFindMiddle || phase == kUploadMiddle;
        if (!find && roomCtrl.empty()) {
            uploadReference();
            ASSERT_FALSE(roomCtrl.empty());
        }
        for (const SFault& fault : middle ? middleFaults : phase == kSeenList ? seenListFaults : startFaults) {
            SCOPED_TRACE(std::string(phaseNames[phase]) + " / " + fault.name);
            const bool nodeFault = fault.off != nullptr;
            ASSERT_TRUE(link->IsConnected() || Connect());
            std::string error;
            ASSERT_TRUE(doc->SaveFile(savePath, error)) << error;
            const Bytes saved = ReadAll(savePath);
            const size_t packets = doc->GetPacketList().GetCount();
            report->Clear();
            DrainSeenList();
            if (phase == kFindMiddle)
                nodes.RemoveAll();
            if (!find) {
                nodes.GetAt(1)->Reset();
                nodes.GetAt(2)->Reset();
            }
            std::vector<std::pair<int, std::string>> uploaded;  // index, fingerprint
            for (int i = 0; i < nodes.GetCount(); ++i)
                if (nodes.GetAt(i)->GetUploadState() == upload_state::kComplete)
                    uploaded.emplace_back(i, NodeFingerprint(*nodes.GetAt(i)));

            CScanRun run(*doc);
            CScanOptions controls = run.GetControls();
            controls.uploadOnly = !find;
            run.OnScanUpload(controls);
            if (!find && phase != kSeenList) {
                ASSERT_EQ(run.Tick(), CScanRun::ETick::Running);  // the seen list, nothing new in it
                ASSERT_EQ(nodes.GetCount(), 3);
            }
            std::vector<std::string> answer;
            Clock::time_point faultAt = Clock::now();
            if (middle) {
                report->Arm(sim, middleTriggers[phase], fault.on);
            } else {
                bool ok = false;
                answer = sim.Control(fault.on, &ok);
                ASSERT_TRUE(ok);
                faultAt = Clock::now();
            }
            const auto begin = Clock::now();
            CScanRun::ETick tick = run.Tick();
            while (!find && tick == CScanRun::ETick::Running)
                tick = run.Tick();
            const long ms = ElapsedMs(begin);
            if (middle) {
                report->Disarm();
                EXPECT_TRUE(report->IsGiven()) << "the step ended before the fault was given";
                faultAt = report->GivenAt();
                answer = report->Answer();
            }
            const long afterFault = ElapsedMs(faultAt);
            const bool connected = link->IsConnected();

            if (!connected) {
                // the link is gone: the scan stops with the dialog's failure text
                EXPECT_EQ(tick, CScanRun::ETick::Failed);
                EXPECT_EQ(run.GetStatusText(), "Communication failed");
                EXPECT_LE(afterFault, kLinkBoundMs);
                if (find || phase == kSeenList) {
                    EXPECT_EQ(ReportLinesWith("FastScan failed").size(), 1u);
                }
                if (phase == kFindMiddle) {
                    EXPECT_EQ(nodes.GetCount(), 1);  // the node found before the fault
                }
                if (phase == kUploadMiddle) {
                    // RoomCtrl keeps what it read before the fault, as read on a sound line
                    EXPECT_EQ(nodes.GetAt(1)->GetUploadState(), upload_state::kNvConfig);
                    EXPECT_EQ(NodeImages(*nodes.GetAt(1)), roomCtrlImages);
                    EXPECT_EQ(ReportLinesWith("04123456789A RM_SNVT_DESC failed").size(), 1u);
                }
                if (!find) {
                    // nothing false about the nodes the scan did not reach
                    EXPECT_EQ(nodes.GetAt(2)->GetUploadState(), 0);
                    EXPECT_TRUE(ReportLinesWith("0412345678B2").empty());
                }
            } else {
                // the step goes on as on a sound line, with one transaction lost at most
                // (twice the sound time for a loaded machine)
                EXPECT_EQ(tick, find ? CScanRun::ETick::Running : CScanRun::ETick::Finished);
                EXPECT_LE(ms, 2 * (find ? findMs : uploadMs) + kTransactionBoundMs);
            }
            if (std::string(fault.name) == "hangup") {
                EXPECT_FALSE(connected);
            }
            if (nodeFault) {
                // the link stays; RoomCtrl gets its error line at once, Display1 is next
                EXPECT_TRUE(connected);
                if (!find) {
                    EXPECT_EQ(nodes.GetAt(1)->GetUploadState(), 0);
                    EXPECT_EQ(nodes.GetAt(2)->GetUploadState(), upload_state::kComplete);
                    EXPECT_EQ(TestLogMarks(),
                              (std::vector<std::string>{"@", "04123456789A RM_ROD failed", "@", "1ok"}));
                } else {
                    EXPECT_EQ(NeuronIds(nodes), kDemoIds);
                }
            }
            // nothing found is made up, nothing uploaded is lost or changed
            const std::set<std::string> now = NeuronIds(nodes);
            EXPECT_TRUE(std::includes(kDemoIds.begin(), kDemoIds.end(), now.begin(), now.end()));
            if (phase == kFindMiddle) {
                EXPECT_FALSE(nodes.IsEmpty());
            }
            for (const auto& [index, fingerprint] : uploaded)
                EXPECT_EQ(NodeFingerprint(*nodes.GetAt(index)), fingerprint);
            if (!find) {
                // RoomCtrl is either whole or stopped with one error line
                if (nodes.GetAt(1)->GetUploadState() == upload_state::kComplete) {
                    EXPECT_EQ(NodeFingerprint(*nodes.GetAt(1)), roomCtrl);
                } else {
                    EXPECT_EQ(ReportLinesWith("04123456789A").size(), phase == kSeenList ? 0u : 1u);
                }
                if (nodes.GetAt(2)->GetUploadState() == upload_state::kComplete) {
                    EXPECT_EQ(NodeFingerprint(*nodes.GetAt(2)), display1);
                }
            }
            EXPECT_EQ(doc->GetPacketList().GetCount(), packets);
            EXPECT_EQ(ReadAll(savePath), saved);

            std::string lines;
            for (const std::string& line : report->GetLines())
                if (line.find(": ") == std::string::npos && line.rfind('@', 0) != 0 && line != "1ok")
                    lines += (lines.empty() ? "" : "; ") + line;
            table += std::string(phaseNames[phase]) + " | " + fault.name + " | " + run.GetStatusText() + " | " +
                     std::to_string(afterFault) + " ms | " + std::to_string(nodes.GetCount()) + " nodes | " + lines +
                     "\n";
            if (nodeFault) {
                bool ok = false;
                sim.Control(fault.off, &ok);
                EXPECT_TRUE(ok);
                // A request repeated with the same transaction number within the receive
                // timer is answered from the node's record of the last one, failure and
                // all; a different request replaces that record.
                uint8_t location[6];
                EXPECT_TRUE(nm.NmReadMemory(&node, 2, 2, 6, location));
            } else {
                Recover(fault.name, answer);
            }
        }
    }

    std::printf("sound line: finding %ld ms, uploading RoomCtrl and Display1 %ld ms\n"
                "scan phase | fault | status | time after the fault | nodes | report\n%s",
                findMs, uploadMs, table.c_str());
}

// A reply lost while the analyzer carries a request out leaves that request's answers
// waiting in the analyzer. After Identify the next request must get its own answer:
// taking the old one would shift every later answer by one request.
TEST_F(FaultMatrix, RequestAfterALostReplyGetsItsOwnAnswer)
{
    uint8_t location[6];
    ASSERT_TRUE(nm.NmReadMemory(&node, 2, 2, 6, location));
    uint8_t id[6];
    ASSERT_TRUE(nm.NmReadMemory(&node, 1, 0, 6, id));
    ASSERT_NE(Bytes(id, id + 6), Bytes(location, location + 6));
    std::vector<std::string> trace;
    link->SetTrace([&trace](const std::string& line) { trace.push_back(line); });
    // The analyzer's node tries for about 6 s (15 retries 384 ms apart) while the node is
    // muted, so the answer to the request whose reply is lost comes only after the next
    // request was sent, which waits behind it in the node's transaction lane.
    context.Timers().retry = 15;
    context.Timers().tx_timer = 9;
    for (const char* fault : {"noreply", "oversize"}) {
        SCOPED_TRACE(fault);
        trace.clear();
        bool ok = false;
        sim.Control("mute RoomCtrl", &ok);
        ASSERT_TRUE(ok);
        sim.Control(std::string("fault ") + fault, &ok);
        ASSERT_TRUE(ok);
        // the send's reply is lost; the request stays with the analyzer's node
        uint8_t buffer[6];
        EXPECT_FALSE(nm.NmReadMemory(&node, 1, 0, 6, buffer));
        EXPECT_FALSE(link->IsConnected());
        Recover(fault, {});
        sim.Control("unmute RoomCtrl", &ok);
        ASSERT_TRUE(ok);
        for (int i = 0; i < 3; ++i) {
            std::fill(buffer, buffer + 6, 0);
            EXPECT_TRUE(nm.NmReadMemory(&node, 2, 2, 6, buffer));
            EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(location, location + 6)) << "read " << i;
        }
        // the late answer came, and was not taken for the read's
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
            return line.rfind("discarded a late response of an earlier transaction", 0) == 0;
        })) << ::testing::PrintToString(trace);
    }
}

}  // namespace
