// The driver link against the simulator's driver library, loaded with dlopen.
#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/link/driver_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/packet/lon_packet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef LDV_SIM_DRIVER_DIR

namespace {

const uint8_t kAnalyzerId[6] = {0x01, 0x4B, 0x55, 0x56, 0x00, 0x01};
const uint8_t kNodeId[6] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A};
const uint8_t kAbsentId[6] = {0x04, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

class DriverSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LDV_LIBRARY_PATH", LDV_SIM_DRIVER_DIR, 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent-quintar-test", 1);
        setenv("LDV_SIM_RATE", "4", 1);
        unsetenv("LDV_SIM_PERSONALITY");
    }
    void TearDown() override { unsetenv("LDV_SIM_PERSONALITY"); }

    std::unique_ptr<CDriverLink> OpenLink()
    {
        auto link = std::make_unique<CDriverLink>(m_clock);
        link->SetDeviceName("LON1");
        CNetMgmt::InstallLocalRequest(*link, m_timers);
        link->Initialize();
        return link;
    }

    CSystemClock m_clock;
    CTransactionTimers m_timers;
};

TEST_F(DriverSimTest, PersonalitiesOpenAsTheirKind)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"analyzer", ""},
        {"vni", ""},
        {"wrong-version", "Wrong driver version."},
        {"not-vni", "It is not a VNI interface."},
    };
    for (const auto& [personality, reason] : cases) {
        SCOPED_TRACE(personality);
        setenv("LDV_SIM_PERSONALITY", personality, 1);
        auto link = OpenLink();
        EXPECT_EQ(link->IsConnected(), *reason == 0);
        EXPECT_EQ(link->GetReasonText(), reason);
        if (std::string(personality) == "vni") {
            EXPECT_NE(link->GetLibrary().GetLoadedPath().find("libldv_vni.so"), std::string::npos);
        }
    }
}

TEST_F(DriverSimTest, RecordsFetchesAndTransacts)
{
    auto link = OpenLink();
    ASSERT_TRUE(link->IsConnected()) << link->GetReasonText();
    EXPECT_EQ(link->OwnNeuronId(), std::to_array(kAnalyzerId));

    ASSERT_TRUE(link->StartRecording(1, 0, 1, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(link->GetStatus(true));
    EXPECT_TRUE(link->IsRecording());
    const unsigned waiting = link->GetStatusBlock().packetsInBuffer;
    ASSERT_GT(waiting, 0u);

    unsigned good = 0;
    uint8_t record[600];
    for (unsigned i = 0; i < waiting; ++i) {
        const size_t n = link->FetchPacket(record, sizeof record - 2);
        ASSERT_GT(n, 0u);
        auto packet = link->CreatePacket(static_cast<int32_t>(i + 1), record, n);
        ASSERT_TRUE(packet);
        good += packet->IsBad() ? 0 : 1;
    }
    EXPECT_GT(good, 0u);
    EXPECT_TRUE(link->StopRecording());

    CNetMgmt netMgmt(link.get(), m_timers);
    CNeuron node;
    uint8_t identity[14] = {};
    std::copy(kNodeId, kNodeId + 6, identity);
    node.SetIdentity(identity);
    uint8_t readOnly[8] = {};
    ASSERT_TRUE(netMgmt.NmReadMemory(&node, 1, 0, 8, readOnly));
    EXPECT_TRUE(std::equal(kNodeId, kNodeId + 6, readOnly));

    // A node nobody answers for: the transaction ends within the remote deadline.
    CNeuron absent;
    std::copy(kAbsentId, kAbsentId + 6, identity);
    absent.SetIdentity(identity);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(netMgmt.NmReadMemory(&absent, 1, 0, 8, readOnly));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace

#endif
