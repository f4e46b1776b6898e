#include "core/base/clock.h"
#include "core/link/driver_link.h"
#include "core/packet/lon_packet.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

namespace {

const std::string kFakeDir = FAKE_LDV_DIR;

// Sets the driver environment for one test and restores a clean one afterwards.
class DriverLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kVariables)
            unsetenv(name);
        setenv("XDG_CONFIG_HOME", "/nonexistent-quintar-test", 1);
    }
    void TearDown() override
    {
        for (const char* name : kVariables)
            unsetenv(name);
    }

    // Library search path: libldv.so from one folder, libldv_vni.so from another.
    static void UseLibraries(const std::string& ldv, const std::string& vni = "")
    {
        std::string path = kFakeDir + "/" + ldv;
        if (!vni.empty())
            path += ":" + kFakeDir + "/" + vni;
        setenv("LDV_LIBRARY_PATH", path.c_str(), 1);
    }

    static int Counter(const CDriverLink& link, const char* name)
    {
        void* module = dlopen(link.GetLibrary().GetLoadedPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!module)
            return -1;
        auto fn = reinterpret_cast<int (*)(const char*)>(dlsym(module, "fake_ldv_counter"));
        const int value = fn ? fn(name) : -1;
        dlclose(module);
        return value;
    }

    static constexpr const char* kVariables[] = {"LDV_LIBRARY_PATH", "FAKE_LDV_OPEN",   "FAKE_LDV_VERSION",
                                                 "FAKE_LDV_STATUS",  "FAKE_VNI_OPEN",   "FAKE_VNI_VERSION",
                                                 "FAKE_LDV_PACKET",  "FAKE_LDV_LATE_MS"};
    CTestClock m_clock;
};

struct OpenCase {
    const char* title;
    const char* ldvDir;
    const char* vniDir;
    std::vector<std::pair<const char*, const char*>> env;
    bool vniReply;  // the interface identifies itself as VNI
    bool opens;
    const char* reason;
};

TEST_F(DriverLinkTest, OpenSequenceGivesEachReason)
{
    const std::vector<OpenCase> cases = {
        {"no library", "none", "", {}, false, false, "Driver (libldv.so) not found."},
        {"entry point missing", "fake_incomplete", "", {}, false, false, "Driver (libldv.so) not found."},
        {"open fails", "fake_ldv", "", {{"FAKE_LDV_OPEN", "0"}}, false, false, "Cannot open the network interface."},
        {"wrong version", "fake_ldv", "", {{"FAKE_LDV_VERSION", "3.1"}}, false, false, "Wrong driver version."},
        {"not VNI", "fake_ldv", "fake_vni", {{"FAKE_LDV_VERSION", "fail"}}, false, false, "It is not a VNI interface."},
        {"VNI library missing",
         "fake_ldv",
         "",
         {{"FAKE_LDV_VERSION", "fail"}},
         true,
         false,
         "Driver (libldv_vni.so) not found."},
        {"VNI open fails",
         "fake_ldv",
         "fake_vni",
         {{"FAKE_LDV_VERSION", "fail"}, {"FAKE_VNI_OPEN", "0"}},
         true,
         false,
         "Cannot open the network interface."},
        {"VNI wrong version",
         "fake_ldv",
         "fake_vni",
         {{"FAKE_LDV_VERSION", "fail"}, {"FAKE_VNI_VERSION", "1.0"}},
         true,
         false,
         "Wrong libldv_vni.so version."},
        {"VNI version fails",
         "fake_ldv",
         "fake_vni",
         {{"FAKE_LDV_VERSION", "fail"}, {"FAKE_VNI_VERSION", "fail"}},
         true,
         false,
         "libldv_vni.so not found."},
        {"VNI opens", "fake_ldv", "fake_vni", {{"FAKE_LDV_VERSION", "fail"}}, true, true, ""},
        {"analyzer interface", "fake_ldv", "", {}, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        UseLibraries(c.ldvDir, c.vniDir);
        for (const auto& [name, value] : c.env)
            setenv(name, value, 1);

        CDriverLink link(m_clock);
        link.SetDeviceName("LON1");
        int queries = 0;
        link.SetLocalRequest([&](uint8_t* buffer, uint16_t length, size_t) -> uint16_t {
            ++queries;
            EXPECT_EQ(length, 3);
            EXPECT_EQ(buffer[0], 0x7D);
            buffer[0] = 0x3D;
            buffer[1] = c.vniReply ? 2 : 1;
            buffer[2] = 3;
            return 3;
        });
        EXPECT_EQ(link.Open(), c.opens);
        EXPECT_EQ(link.IsConnected(), c.opens);
        EXPECT_EQ(link.GetReasonText(), c.reason);
        const std::string expected =
            std::string("Network adapter LON1") + (*c.reason ? std::string("\r\n") + c.reason : "");
        EXPECT_EQ(link.Identify(), expected);
    }
}

TEST_F(DriverLinkTest, StatusIsCachedAndFilledFromTheDriver)
{
    UseLibraries("fake_ldv");
    CDriverLink link(m_clock);
    ASSERT_TRUE(link.Open());
    // The status of construction time counts as fresh: only a forced refresh asks.
    ASSERT_TRUE(link.GetStatus(false));
    EXPECT_EQ(Counter(link, "status"), 0);
    ASSERT_TRUE(link.GetStatus(true));
    ASSERT_TRUE(link.GetStatus(false));
    EXPECT_EQ(Counter(link, "status"), 1);
    EXPECT_EQ(link.GetStatusBlock().recording, 1);
    EXPECT_EQ(link.GetStatusBlock().packetsInBuffer, 0x1234);
    EXPECT_EQ(link.GetStatusBlock().packetCounter, 0x10);
    EXPECT_EQ(link.GetStatusBlock().analyzerTime, 1000000u);
    ASSERT_TRUE(link.GetStatus(true));
    EXPECT_EQ(Counter(link, "status"), 2);

    setenv("FAKE_LDV_STATUS", "short", 1);
    EXPECT_FALSE(link.GetStatus(true));
    EXPECT_EQ(link.GetLastStatusTime(), 0u);
    EXPECT_EQ(link.GetStatusBlock().packetsInBuffer, 0x1234);
}

TEST_F(DriverLinkTest, PacketRecordBecomesAFrameImage)
{
    UseLibraries("fake_ldv");
    CDriverLink link(m_clock);
    ASSERT_TRUE(link.Open());
    uint8_t buffer[600];
    const size_t n = link.FetchPacket(buffer, sizeof buffer);
    ASSERT_EQ(n, 11u);
    const std::vector<uint8_t> image = CDriverLink::BuildImage(buffer, n);
    ASSERT_EQ(image.size(), 15u);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 2, image.begin() + 7), (std::vector<uint8_t>{1, 2, 3, 0x2D, 0x63}));
    EXPECT_EQ(image[12], 0);     // trailing count
    EXPECT_EQ(image[13], 5);     // extra value
    EXPECT_EQ(image[14], 0x24);  // flags
    auto packet = link.CreatePacket(7, buffer, n);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->GetTimeText(), " 1:02:03.456");
    EXPECT_EQ(packet->GetMarks(), 3);
}

TEST(DriverLinkRecords, FlagsByMessageCode)
{
    const std::vector<std::pair<uint8_t, uint8_t>> cases = {
        {0x12, 0x24}, {0x1A, 0x24}, {0x30, 0x27}, {0x35, 0x27}, {0x55, 0x26}};
    for (const auto& [code, flags] : cases) {
        const uint8_t record[] = {6, 0, 0, 0, 0, 0, code, 4, 1, 2, 3, 4};
        const auto image = CDriverLink::BuildImage(record, sizeof record);
        ASSERT_EQ(image.size(), 16u);
        EXPECT_EQ(image.back(), flags) << int(code);
        EXPECT_EQ(image[image.size() - 3], code == 0x12 ? 0 : 2);
    }
    // A record whose lengths point past its end is refused.
    const uint8_t lying[] = {6, 0, 0, 0, 0, 0, 0x12, 200, 1};
    EXPECT_TRUE(CDriverLink::BuildImage(lying, sizeof lying).empty());
    const uint8_t badOffset[] = {250, 0, 0, 0, 0, 0};
    EXPECT_TRUE(CDriverLink::BuildImage(badOffset, sizeof badOffset).empty());
}

TEST(DriverLinkRecords, StartBlock)
{
    uint8_t block[16];
    CDriverLink::BuildStartBlock(1, 300, 2, block);
    const std::vector<uint8_t> expected = {0x10, 0x27, 0x00, 0x01, 0x0A, 0x00, 0x01, 0x01,
                                           0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x02};
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16), expected);
}

TEST_F(DriverLinkTest, StartNeedsVersionTwoAndStopAlwaysClears)
{
    UseLibraries("fake_ldv");
    CDriverLink link(m_clock);
    ASSERT_TRUE(link.Open());
    EXPECT_TRUE(link.Start(1, 100, 1, 0));
    EXPECT_EQ(Counter(link, "record"), 1);
    setenv("FAKE_LDV_VERSION", "2.1", 1);
    EXPECT_FALSE(link.Start(1, 100, 1, 0));
    EXPECT_EQ(Counter(link, "record"), 1);
    EXPECT_TRUE(link.StopRecording());
    EXPECT_FALSE(link.IsRecording());
    EXPECT_EQ(Counter(link, "record"), 2);
    EXPECT_TRUE(link.ClearFilters());
    EXPECT_EQ(Counter(link, "command_length"), 0);
}

TEST_F(DriverLinkTest, MessageReadTimesOutAsFailure)
{
    UseLibraries("fake_ldv");
    CDriverLink link(m_clock);
    ASSERT_TRUE(link.Open());
    uint8_t buffer[300];
    const uint32_t before = m_clock.TickMs();
    EXPECT_EQ(link.ReceiveNetMessage(buffer, sizeof buffer, 50), 0);
    EXPECT_GE(m_clock.TickMs() - before, 45u);
}

// A driver that fails the way a broken line does ends the connection, as the serial link
// does, and says what failed.
TEST_F(DriverLinkTest, FailedStatusOrPacketReadLosesTheConnection)
{
    struct Case {
        const char* variable;
        const char* value;
        bool status;  // the status request is what fails
        const char* failure;
    } cases[] = {
        {"FAKE_LDV_STATUS", "short", true, "the status request returned 15 bytes (16 expected)"},
        {"FAKE_LDV_STATUS", "fail", true, "the status request failed (driver status 5)"},
        {"FAKE_LDV_PACKET", "fail", false, "the packet fetch failed (driver status 5)"},
    };
    UseLibraries("fake_ldv");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        CDriverLink link(m_clock);
        ASSERT_TRUE(link.Open());
        setenv(c.variable, c.value, 1);
        uint8_t buffer[512 + 2];
        if (c.status)
            EXPECT_FALSE(link.GetStatus(true));
        else
            EXPECT_EQ(link.FetchPacket(buffer, 512), 0u);
        EXPECT_FALSE(link.IsConnected());
        EXPECT_EQ(link.GetFailure(), c.failure);
        unsetenv(c.variable);
    }

    // A record whose frame length claims more than it holds arrives but is no packet.
    setenv("FAKE_LDV_PACKET", "malformed", 1);
    CDriverLink link(m_clock);
    ASSERT_TRUE(link.Open());
    uint8_t buffer[512 + 2];
    const size_t n = link.FetchPacket(buffer, 512);
    ASSERT_EQ(n, 11u);
    EXPECT_EQ(link.CreatePacket(1, buffer, n), nullptr);
    EXPECT_TRUE(link.IsConnected());
}

// The library completes reads from a thread of its own, late. A read given up on is
// cancelled, so the late completion writes nothing; and the library stays loaded after
// the link is gone, so that its thread does not wake up in unmapped code.
TEST_F(DriverLinkTest, LateCompletionAfterGivingUpTouchesNothing)
{
    UseLibraries("fake_ldv");
    setenv("FAKE_LDV_LATE_MS", "150", 1);
    {
        CDriverLink link(m_clock);
        ASSERT_TRUE(link.Open());
        uint8_t buffer[300];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(link.ReceiveNetMessage(buffer, sizeof buffer, 20), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(buffer[4], 0xEE);  // the first four bytes are cleared by the read itself
        EXPECT_EQ(buffer[0], 0);

        // Given up again, and the link goes while the library's thread still sleeps.
        EXPECT_EQ(link.ReceiveNetMessage(buffer, sizeof buffer, 20), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CDriverLink again(m_clock);
    EXPECT_TRUE(again.Open());
}

// The read after one given up on waits while the library completes the old one late: that
// completion is not taken for the new read's, nor written into the old read's buffer.
TEST_F(DriverLinkTest, LateCompletionOfAReadGivenUpIsNotTheNextReadsMessage)
{
    UseLibraries("fake_ldv");
    setenv("FAKE_LDV_LATE_MS", "150", 1);
    CDriverLink link(m_clock);
    ASSERT_TRUE(link.Open());
    uint8_t first[300], second[300];
    std::memset(first, 0xEE, sizeof first);
    std::memset(second, 0xEE, sizeof second);
    EXPECT_EQ(link.ReceiveNetMessage(first, sizeof first, 20), 0);
    // the first read's completion comes about 130 ms into this wait, its own at 150 ms
    EXPECT_EQ(link.ReceiveNetMessage(second, sizeof second, 2000), 255);
    EXPECT_EQ(std::vector<uint8_t>(second, second + 4), (std::vector<uint8_t>{0x16, 0x02, 0xAA, 0xBB}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(std::vector<uint8_t>(first, first + 5), (std::vector<uint8_t>{0, 0, 0, 0, 0xEE}));
}

}  // namespace
