// The line model over a real pseudo-terminal: however quickly the host loop turns bytes
// round, no reply byte reaches the PC sooner than the line would carry it there.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/sim/device_fake_channel.h"
#include "sim/device/device_host.h"
#include "tests/sim/sim_client.h"

using namespace kuvsim;
using namespace kuvsim::test;
using Clock = std::chrono::steady_clock;

namespace {

class DeviceLineTiming : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostOptions options;
        options.controlIn = -1;
        options.controlOut = -1;
        options.device.lineModel = true;
        m_host = std::make_unique<CDeviceHost>(std::make_unique<CDeviceFakeChannel>(), options);
        std::string error;
        ASSERT_TRUE(m_host->Open(error)) << error;
        m_thread = std::thread([this] { m_host->Run(); });
        ASSERT_TRUE(m_client.Open(m_host->SlavePath()));
    }

    void TearDown() override
    {
        m_client.Close();
        if (m_host)
            m_host->RequestStop();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Switches the analyzer (and so its line model) to baud.
    void SwitchTo(uint32_t baud)
    {
        if (baud == 19200)
            return;
        ASSERT_EQ(m_client.Exchange(0x80, {static_cast<uint8_t>(115200 / baud)}), std::vector<uint8_t>{});
        ASSERT_EQ(m_host->Engine().BaudRate(), baud);
    }

    std::unique_ptr<CDeviceHost> m_host;
    std::thread m_thread;
    CSimClient m_client;
};

double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

const uint32_t kRates[] = {19200, 115200};

// Each byte the PC sends takes a byte time to reach the analyzer and the reply byte it
// releases another to come back, whatever the host loop's wake-ups and spins do.
TEST_F(DeviceLineTiming, PacedReplyBytesTakeTwoByteTimesEach)
{
    for (uint32_t baud : kRates) {
        SCOPED_TRACE(baud);
        SwitchTo(baud);
        const double byteUs = 1e7 / baud;
        std::string text;
        double shortest = 1e9;
        Clock::time_point sent = Clock::now();
        ASSERT_TRUE(m_client.SendCommand(0x7F));
        auto length = m_client.ReadByte(1000);
        ASSERT_TRUE(length);
        shortest = std::min(shortest, Micros(Clock::now() - sent));
        for (uint8_t i = 0; i < *length; ++i) {
            sent = Clock::now();
            ASSERT_TRUE(m_client.Pace());
            auto b = m_client.ReadByte(1000);
            ASSERT_TRUE(b);
            shortest = std::min(shortest, Micros(Clock::now() - sent));
            text.push_back(static_cast<char>(*b));
        }
        EXPECT_EQ(text, "KUV-SIM 1");
        EXPECT_GE(shortest, 2 * byteUs);
    }
}

// A PC that sends its pacing bytes ahead gets the reply back to back, not sooner: the
// command and nine pacing bytes go out in one burst, the ten reply bytes follow them.
TEST_F(DeviceLineTiming, PacingBytesSentAheadQueueOnTheLine)
{
    for (uint32_t baud : kRates) {
        SCOPED_TRACE(baud);
        SwitchTo(baud);
        const double byteUs = 1e7 / baud;
        std::vector<uint8_t> burst(1 + 9, 0x00);
        burst[0] = 0x7F;
        const Clock::time_point sent = Clock::now();
        ASSERT_TRUE(m_client.SendRaw(burst));
        const std::vector<uint8_t> reply = m_client.ReadRaw(10, 1000);
        const double took = Micros(Clock::now() - sent);
        ASSERT_EQ(reply.size(), 10u);
        EXPECT_EQ(std::string(reply.begin() + 1, reply.end()), "KUV-SIM 1");
        // the command byte's transit, then the ten reply bytes one after another
        EXPECT_GE(took, (1 + 10) * byteUs);
    }
}

}  // namespace
