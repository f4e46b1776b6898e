// Filters in the analyzer: a filter group activated through the serial link decides which
// frames of the simulated channel reach the recording.
//
// kuv-sim runs as a process with a small quiet network; the test makes its nodes send
// chosen NV updates through the control channel, then fetches what was recorded.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/sim_networks.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class FiltersInAnalyzer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_networkFile = ::testing::TempDir() + "filters-net-" + std::to_string(getpid()) + ".json";
        // Sensor 1/5 sends nvoTemp (0x0010), Meter 2/3 nvoPower (0x0123), each update one frame
        std::ofstream(m_networkFile) << sim_networks::FilterNetwork();
        ASSERT_TRUE(m_sim.Start({"--network", m_networkFile, "--seed", "7"})) << "kuv-sim printed no pty path";
        bool ok = false;
        m_sim.Control("traffic off", &ok);
        ASSERT_TRUE(ok);

        auto link = std::make_unique<CSerialLink>(m_context.GetProfile(), m_context.GetClock());
        link->SetDevicePath(m_sim.Path());
        ASSERT_TRUE(link->Initialize());
        const std::string ident = link->Identify();
        ASSERT_TRUE(link->IsConnected()) << ident;
        m_link = link.get();
        m_context.SetLink(std::move(link));
        m_doc = std::make_unique<CKuvDoc>(m_context);

        // The node database as a scan would have found Meter.
        std::uint8_t identity[14] = {0x04, 0, 0, 0, 0, 0x03};
        m_doc->GetNodeList().AddNeuron(identity);
        CNeuron* meter = m_doc->GetNodeList().GetAt(0);
        meter->DomainEntry(0)[6] = 2;
        meter->DomainEntry(0)[7] = 3;
        meter->DomainEntry(0)[8] = 1;
        const std::uint8_t config[3] = {0x41, 0x23, 0x00};
        const std::uint8_t fixed[3] = {2, 0, 0};
        meter->GetOrCreateNetVar(0)->SetConfiguration(config);
        meter->GetOrCreateNetVar(0)->SetFixed(fixed);
    }

    void TearDown() override
    {
        m_doc.reset();
        m_context.SetLink(nullptr);
        std::remove(m_networkFile.c_str());
    }

    CLON_Filter* AddressFilter(int sourceSubnet)
    {
        auto f = std::make_unique<CLON_Filter>(m_doc.get(), CLON_Filter::kAddressFilter);
        f->m_name = "subnet " + std::to_string(sourceSubnet);
        f->m_sourceSubnet = sourceSubnet;
        return m_doc->GetFilterSet().AddFilter(std::move(f));
    }

    CLON_Filter* MeterNvFilter(const std::string& value = "")
    {
        auto f = std::make_unique<CLON_Filter>(m_doc.get(), CLON_Filter::kNvFilter);
        f->m_name = "nvoPower";
        f->m_sourceId = f->m_destId = {0x04, 0, 0, 0, 0, 0x03};
        f->m_nvIndex = 0;
        f->SetMatchValue(value);
        return m_doc->GetFilterSet().AddFilter(std::move(f));
    }

    CFiltDef* Entry(CLON_Filter* filter, int action, int condition = CFiltDef::kEqual)
    {
        CFiltDef* e = m_doc->GetFilterSet().AddGroupEntry(m_doc.get(), filter);
        e->SetAction(action);
        e->SetCondition(condition);
        return e;
    }

    void ActivateAndStart()
    {
        // an empty group only clears the analyzer's table and leaves the flag clear
        EXPECT_EQ(ActivateFilters(*m_doc), m_doc->GetFilterSet().HasGroup());
        EXPECT_EQ(m_doc->IsFiltersActive(), m_doc->GetFilterSet().HasGroup());
        ASSERT_TRUE(m_doc->StartRecording(1));
    }

    // Sends the updates in order: "S" Sensor, "M" Meter (with a new value each time).
    void Send(const std::string& order)
    {
        int n = 0;
        for (char who : order) {
            const std::string cmd = sim_networks::UpdateCommand(who, 0x0100 + n++);
            bool ok = false;
            m_sim.Control(cmd, &ok);
            ASSERT_TRUE(ok) << cmd;
            // a frame takes a few ms on the channel; keep them apart
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // Fetches everything recorded; returns one letter per packet by its source subnet
    // ("S" 1, "M" 2, "?" other), with "*" after a trigger packet and "!" after a punched-out one.
    std::string Fetch()
    {
        EXPECT_TRUE(m_link->GetStatus(true));
        m_doc->FetchPackets(1000);
        std::string out;
        for (const auto& packet : m_doc->GetPacketList()) {
            const int subnet = packet->GetSubnet(kWhichSource);
            out += subnet == 1 ? 'S' : subnet == 2 ? 'M' : '?';
            if (packet->GetMarks() & 0x02)
                out += '*';
            if (packet->GetMarks() & 0x04)
                out += '!';
        }
        return out;
    }

    CAppContext m_context;
    CCaptureSim m_sim;
    std::string m_networkFile;
    CAnalyzerLink* m_link = nullptr;
    std::unique_ptr<CKuvDoc> m_doc;
};

TEST_F(FiltersInAnalyzer, EmptyGroupRecordsEveryFrame)
{
    Entry(AddressFilter(2), CFiltDef::kShow);
    ActivateAndStart();
    Send("SM");
    EXPECT_EQ(Fetch(), "M");

    // an empty group clears the table again
    m_doc->GetFilterSet().RemoveAll();
    m_doc->DeletePackets(0);
    ActivateAndStart();
    Send("SMS");
    EXPECT_EQ(Fetch(), "SMS");
}

TEST_F(FiltersInAnalyzer, ShowIgnoreAndUnequal)
{
    struct Case {
        const char* name;
        int action;
        int condition;
        const char* recorded;
    };
    const Case cases[] = {
        {"show subnet 2", CFiltDef::kShow, CFiltDef::kEqual, "MM"},
        {"ignore subnet 2", CFiltDef::kIgnore, CFiltDef::kEqual, "SSS"},
        {"show unless subnet 2", CFiltDef::kShow, CFiltDef::kUnequal, "SSS"},
        {"ignore unless subnet 2", CFiltDef::kIgnore, CFiltDef::kUnequal, "MM"},
    };
    for (const Case& c : cases) {
        m_doc->GetFilterSet().RemoveAll();
        m_doc->DeletePackets(0);
        Entry(AddressFilter(2), c.action, c.condition);
        ActivateAndStart();
        Send("SMSMS");
        EXPECT_EQ(Fetch(), c.recorded) << c.name;
    }
}

TEST_F(FiltersInAnalyzer, NvFilterWithMatchValue)
{
    // Meter's updates carry 0100 + n; only the one with low byte 0x03 passes.
    Entry(MeterNvFilter("xx03"), CFiltDef::kShow);
    ActivateAndStart();
    Send("MMMMSM");
    EXPECT_EQ(Fetch(), "M");
}

TEST_F(FiltersInAnalyzer, TriggerWithOccurrenceAndPostTriggerCounts)
{
    Entry(MeterNvFilter(), CFiltDef::kTrigger);
    m_doc->SetOccurrenceCount(2);
    m_doc->SetPostTriggerCount(2);
    ActivateAndStart();
    Send("SMSMSSSM");
    // the second Meter update triggers; two more packets, then the analyzer stops
    EXPECT_EQ(Fetch(), "SMSM*SS");
    EXPECT_FALSE(m_link->IsRecording());
}

TEST_F(FiltersInAnalyzer, PunchOutMarksTheMatchingPackets)
{
    Entry(AddressFilter(1), CFiltDef::kPunchOut);
    ActivateAndStart();
    Send("SMS");
    EXPECT_EQ(Fetch(), "S!MS!");
}

// quintar capture --filters: the filter group of a file is active while the CLI records,
// and the capture keeps the filters.
TEST_F(FiltersInAnalyzer, CaptureCliActivatesTheFiltersOfAFile)
{
    // the CLI connects on its own
    m_context.SetLink(nullptr);
    m_link = nullptr;

    Entry(AddressFilter(2), CFiltDef::kShow);
    const std::string filterFile = ::testing::TempDir() + "filters-group-" + std::to_string(getpid()) + ".kuv";
    const std::string output = ::testing::TempDir() + "filters-capture-" + std::to_string(getpid()) + ".kuv";
    std::string error;
    ASSERT_TRUE(m_doc->SaveFile(filterFile, error)) << error;

    std::string cmd = QUINTAR_CLI_PATH;
    cmd +=
        " capture --port " + m_sim.Path() + " --seconds 4 --mode 1 --filters " + filterFile + " -o " + output + " 2>&1";
    FILE* cli = popen(cmd.c_str(), "r");
    ASSERT_NE(cli, nullptr);

    // wait until the analyzer records with one filter entry
    bool armed = false;
    for (int i = 0; i < 60 && !armed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<std::string> status = m_sim.Control("status");
        armed = std::find(status.begin(), status.end(), "recording: yes") != status.end() &&
                std::find(status.begin(), status.end(), "filter entries: 1") != status.end();
    }
    EXPECT_TRUE(armed);
    Send("SMSM");

    std::string text;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, cli)) > 0)
        text.append(buf, n);
    EXPECT_EQ(pclose(cli), 0) << text;

    CKuvDoc captured(m_context);
    ASSERT_TRUE(captured.LoadFile(output, error)) << error;
    std::string subnets;
    for (const auto& packet : captured.GetPacketList())
        subnets += packet->GetSubnet(kWhichSource) == 2 ? 'M' : '?';
    EXPECT_EQ(subnets, "MM");
    ASSERT_EQ(captured.GetFilterSet().Group().GetCount(), 1u);
    EXPECT_EQ(captured.GetFilterSet().Filters().GetAt(0)->m_sourceSubnet, 2);
    std::remove(filterFile.c_str());
    std::remove(output.c_str());
}

}  // namespace
