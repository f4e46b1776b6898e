// quintar --device against the simulator's driver library gives what the serial link gives.
#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

#ifdef LDV_SIM_DRIVER_DIR

namespace {

namespace fs = std::filesystem;

// Runs quintar with the driver environment; returns the exit status and stdout.
int RunQuintar(const std::string& args, const fs::path& config, std::string* out = nullptr)
{
    const std::string command = "LDV_SIM_RATE=8 XDG_CONFIG_HOME='" + config.string() +
                                "' LDV_LIBRARY_PATH='" LDV_SIM_DRIVER_DIR "' '" QUINTAR_CLI_PATH "' " + args +
                                " 2>/dev/null";
    int status = -1;
    const std::string text = ShellOutput(command, &status);
    if (out)
        *out = text;
    return status;
}

std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(DriverCli, CaptureAndScanThroughTheDriverMatchTheSerialLink)
{
    const fs::path dir = fs::temp_directory_path() / ("quintar-driver-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir / "lonworks");
    std::ofstream(dir / "lonworks" / "devices.ini") << "[LON1]\ndevice name = /dev/lon1.0\n";
    const std::string d = dir.string();

    std::string out;
    ASSERT_EQ(RunQuintar("identify --device LON1", dir, &out), 0);
    EXPECT_EQ(out, "Network adapter /dev/lon1\n");
    EXPECT_EQ(RunQuintar("identify --device LON9", dir), 1);

    ASSERT_EQ(RunQuintar("capture --device LON1 --seconds 2 --mode 1 -o " + d + "/cap.kuv", dir), 0);
    ASSERT_EQ(RunQuintar("show " + d + "/cap.kuv", dir, &out), 0);
    EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 3);

    ASSERT_EQ(RunQuintar("scan --device LON1 -o " + d + "/driver.kuv", dir), 0);
    std::string driverNodes;
    ASSERT_EQ(RunQuintar("nodes " + d + "/driver.kuv", dir, &driverNodes), 0);

    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({}));
    ASSERT_EQ(RunQuintar("scan --port " + sim.Path() + " -o " + d + "/serial.kuv", dir), 0);
    std::string serialNodes;
    ASSERT_EQ(RunQuintar("nodes " + d + "/serial.kuv", dir, &serialNodes), 0);

    // The scan order may differ; the nodes and what was uploaded may not.
    EXPECT_EQ(SortedLines(driverNodes), SortedLines(serialNodes));
    EXPECT_EQ(SortedLines(driverNodes).size(), 14u);
    fs::remove_all(dir);
}

#ifdef FAKE_LDV_DIR
// quintar through a driver library that fails (tests/core/driver/fake_ldv): each case ends
// with status 1 and says what failed; no record that cannot be a packet is saved as one,
// and a library that completes reads late, after they were given up, crashes nothing.
TEST(DriverCli, FailuresOfAHostileDriverAreReportedAsFailures)
{
    const fs::path dir = fs::temp_directory_path() / ("quintar-hostile-driver-" + std::to_string(::getpid()));
    fs::create_directories(dir / "lonworks");
    std::ofstream(dir / "lonworks" / "devices.ini") << "[LON1]\ndevice name = /dev/lon1.0\n";
    const std::string out = (dir / "out.kuv").string();
    const std::vector<std::string> capture = {"capture", "--device", "LON1", "--seconds", "1", "-o", out};
    const std::vector<std::string> scan = {"scan", "--device", "LON1", "-o", out};
    struct Case {
        const char* variable;
        const char* value;
        const std::vector<std::string>& args;
        const char* text;
    } cases[] = {
        {"FAKE_LDV_STATUS", "short", capture,
         "quintar: connection to the analyzer lost (the status request returned 15 bytes (16 expected)): "},
        {"FAKE_LDV_STATUS", "fail", capture, "quintar: connection to the analyzer lost (the status request failed"},
        {"FAKE_LDV_PACKET", "fail", capture, "quintar: connection to the analyzer lost (the packet fetch failed"},
        {"FAKE_LDV_PACKET", "malformed", capture, " dropped as malformed, 0 bad, 0 written to "},
        // every read of the scan's transactions completes 50 ms after it was given up
        {"FAKE_LDV_LATE_MS", "50", scan, "quintar: scan stopped: Communication failed"},
    };
    ::setenv("LDV_LIBRARY_PATH", FAKE_LDV_DIR "/fake_ldv", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        ::setenv(c.variable, c.value, 1);
        const SCliRun r = ::RunQuintar(c.args, dir.string(), 0, 120);
        ::unsetenv(c.variable);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("packets fetched"), std::string::npos) << r.out;
    }
    ::unsetenv("LDV_LIBRARY_PATH");
    fs::remove_all(dir);
}
#endif

}  // namespace

#endif
