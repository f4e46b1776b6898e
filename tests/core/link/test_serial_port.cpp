#include "core/link/serial_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A pseudo-terminal whose master side plays the device.
struct Pty {
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = ::ptsname(master);
    }
    ~Pty() { CloseMaster(); }
    void CloseMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    int master = -1;
    std::string path;
};

TEST(SerialPort, RawBytesBothWaysAndTimeouts)
{
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.path, 19200)) << port.GetLastError();
    EXPECT_TRUE(port.SetBaudRate(115200));
    EXPECT_FALSE(port.SetBaudRate(12345));

    // Every byte value passes untouched (no CR/LF translation, no flow control bytes).
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    port.Write(all, sizeof all);
    uint8_t got[256];
    size_t n = 0;
    while (n < sizeof got) {
        const ssize_t r = ::read(pty.master, got + n, sizeof got - n);
        ASSERT_GT(r, 0);
        n += static_cast<size_t>(r);
    }
    EXPECT_EQ(0, std::memcmp(all, got, sizeof all));

    ASSERT_EQ(::write(pty.master, all, sizeof all), 256);
    n = 0;
    while (n < sizeof got) {
        const size_t r = port.Read(got + n, sizeof got - n, 500);
        ASSERT_GT(r, 0u);
        n += r;
    }
    EXPECT_EQ(0, std::memcmp(all, got, sizeof all));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(got, 1, 30), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_FALSE(port.IsBroken());

    // The device hangs up: reads fail at once and say so.
    pty.CloseMaster();
    const auto hang = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(got, 1, 1000), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - hang, std::chrono::milliseconds(500));
    EXPECT_TRUE(port.IsBroken());
}

TEST(SerialPort, OpenRefusesWhatIsNoSerialDevice)
{
    CSerialPort port;
    EXPECT_FALSE(port.Open("/nonexistent/tty", 19200));
    EXPECT_NE(port.GetLastError().find("/nonexistent/tty"), std::string::npos);
    EXPECT_FALSE(port.Open("/dev/null", 19200));
    EXPECT_FALSE(port.IsOpen());
}

}  // namespace
