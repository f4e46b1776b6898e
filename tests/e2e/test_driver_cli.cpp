// quintar --device against the simulator's driver library gives what the serial link gives.
#include "tests/e2e/capture_sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef LDV_SIM_DRIVER_DIR

namespace {

namespace fs = std::filesystem;

// Runs quintar with the driver environment; returns the exit status and stdout.
int RunQuintar(const std::string& args, const fs::path& config, std::string* out = nullptr)
{
    const std::string command = "LDV_SIM_RATE=8 XDG_CONFIG_HOME='" + config.string() + "' LDV_LIBRARY_PATH='" LDV_SIM_DRIVER_DIR
                                "' '" QUINTAR_CLI_PATH "' " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        text.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    EXPECT_EQ(SortedLines(driverNodes).size(), 11u);
    fs::remove_all(dir);
}

}  // namespace

#endif
