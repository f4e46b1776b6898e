// The CLI against a hostile analyzer on a pty: every case ends within the harness's
// time limit (the child is killed past it, and the test fails on that status).
#include "tests/e2e/cli_process.h"
#include "tests/e2e/hostile_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Bytes = CHostileDevice::Bytes;

constexpr unsigned kHarnessLimitSeconds = 90;

Bytes StatusBlock(uint8_t recording, uint16_t waiting)
{
    Bytes s(16, 0);
    s[0] = recording;
    s[4] = static_cast<uint8_t>(waiting >> 8);
    s[5] = static_cast<uint8_t>(waiting);
    return s;
}

// Identification, tick rate and empty replies to everything else, as a device that
// knows the framing; status and records as the test says.
CHostileDevice::Handler Device(std::function<Bytes(const Bytes&)> more)
{
    return [more](const Bytes& f) -> Bytes {
        switch (f[0]) {
        case 0x7F: return {'H', 'O', 'S', 'T', 0x07, 'I', 'L', 'E', 0x1B, 0};
        case 0x91: return {0x0C, 0x35, 0x00, 0x30};
        default: return more(f);
        }
    };
}

class HostileDeviceCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("quintar-hostile-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(HostileDeviceCli, IdentificationTextIsPrintedEscaped)
{
    CHostileDevice device(Device([](const Bytes&) { return Bytes{}; }));
    const SCliRun r = RunQuintar({"identify", "--port", device.Path()}, dir.string(), 0, kHarnessLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "HOST\\x07ILE\\x1B\n");
}

TEST_F(HostileDeviceCli, DrainOfADeviceThatAlwaysClaimsAFullBufferEnds)
{
    // Packets in buffer 0xFFFF at every status, and every record empty.
    CHostileDevice device(Device([](const Bytes& f) { return f[0] == 0x43 ? StatusBlock(1, 0xFFFF) : Bytes{}; }));
    const std::string out = (dir / "drain.kuv").string();
    const auto start = std::chrono::steady_clock::now();
    const SCliRun r = RunQuintar({"capture", "--port", device.Path(), "--seconds", "1", "-o", out}, dir.string(), 0,
                                 kHarnessLimitSeconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("drain_seconds", std::to_string(seconds));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the analyzer still reports 65535 packets waiting after the 65535 it held at the stop"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("dropped as malformed"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(out));
}

// Three packets wait; every record is 17 bytes (not the status block's 16, which an
// unasked status block right after a record's length field could otherwise be read as).
CHostileDevice::Handler ThreePackets(std::atomic<int>& left)
{
    return Device([&left](const Bytes& f) -> Bytes {
        if (f[0] == 0x43)
            return StatusBlock(1, static_cast<uint16_t>(left.load()));
        if (f[0] == 0x41 && left > 0) {
            --left;
            // time stamp, status, a broadcast frame, flags
            return {0, 0, 0, 0, 1, 0, 0, 0x00, 0x30, 0x01, 0x85, 0x00, 0x70, 0x01, 0x02, 0x03, 0};
        }
        return {};
    });
}

TEST_F(HostileDeviceCli, UnaskedStatusBlocksAreThrownAwayAndTraced)
{
    // An unasked status block every 300 ms, wherever it falls: before a command, or inside
    // a reply.
    std::atomic<int> left{3};
    CHostileDevice device(ThreePackets(left));
    device.SendUnasked(CHostileDevice::WithLength(StatusBlock(0, 0x0102)), 300);
    const std::string out = (dir / "unasked.kuv").string();
    const SCliRun r = RunQuintar({"capture", "--port", device.Path(), "--seconds", "2", "--trace", "-o", out},
                                 dir.string(), 0, kHarnessLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 packets fetched, 0 bad, 3 written"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(r.err.find("quintar: link: discarded") != std::string::npos ||
                r.err.find("quintar: link: skipped an unasked frame") != std::string::npos)
        << r.err;
}

TEST_F(HostileDeviceCli, UnaskedStatusBlockInsideEveryRecordIsSkipped)
{
    // Before the sixth data byte of every record, in the same write.
    std::atomic<int> left{3};
    CHostileDevice device(ThreePackets(left));
    device.SendInReplies(0x41, 6, CHostileDevice::WithLength(StatusBlock(0, 0x0102)));
    const std::string out = (dir / "inside.kuv").string();
    const SCliRun r = RunQuintar({"capture", "--port", device.Path(), "--seconds", "1", "--trace", "-o", out},
                                 dir.string(), 0, kHarnessLimitSeconds);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 packets fetched, 0 bad, 3 written"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("quintar: link: skipped an unasked frame of 17 bytes inside the reply to the packet fetch"),
              std::string::npos)
        << r.err;
    const SCliRun shown = RunQuintar({"show", out}, dir.string(), 0, kHarnessLimitSeconds);
    EXPECT_EQ(shown.status, 0) << shown.err;
}

}  // namespace
