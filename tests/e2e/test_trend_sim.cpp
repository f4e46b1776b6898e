// quintar trend against the simulator's value curves: the demo network's sensors follow
// the curves of its network file (NETWORK.md), and the values a capture shows must lie on
// them at the update times; the slices must be those of the updates; a packet log of the
// same capture gives the same trend.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include "sim/channel/network_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, separator))
        out.push_back(field);
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// "04:15:09.190" as seconds of the day.
double DaySeconds(const std::string& text)
{
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return (h * 60 + m) * 60 + s + ms / 1000.0;
}

const kuvsim::NvSpec* FindNv(const kuvsim::NetworkSpec& net, const std::string& node, const std::string& nv)
{
    for (const kuvsim::NodeSpec& n : net.nodes)
        if (n.name == node)
            for (const kuvsim::NvSpec& v : n.nvs)
                if (v.name == nv)
                    return &v;
    return nullptr;
}

struct SUpdate {
    double time = 0;  // seconds of the day
    double value = 0;
};

class TrendSim : public ::testing::Test {
protected:
    TrendSim()
    {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        dir = base + "trend_sim_" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
        ::mkdir((dir + "/logs").c_str(), 0700);
    }
    ~TrendSim() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }

    std::vector<std::string> Trend(const std::vector<std::string>& inputs, const std::string& nv,
                                   const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {"trend"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"--nodes", dir + "/scan.kuv", "--nv", nv, "--csv"});
        args.insert(args.end(), more.begin(), more.end());
        const SCliRun r = RunQuintar(args, dir, 0, 120);
        EXPECT_EQ(r.status, 0) << r.err;
        return Lines(r.out);
    }

    std::vector<SUpdate> Updates(const std::vector<std::string>& lines)
    {
        std::vector<SUpdate> out;
        for (size_t i = 1; i < lines.size(); ++i) {
            const auto f = Split(lines[i], ',');
            if (f.size() >= 6)
                out.push_back({DaySeconds(f[0]), std::atof(f[5].c_str())});
        }
        return out;
    }

    std::string dir;
};

// Scans the demo network, records its traffic for 20 s and holds every variable's trend
// against the curve it follows.
TEST_F(TrendSim, CapturedValuesLieOnTheDemoNetworksCurves)
{
    const uint64_t seed = 21;
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--seed", std::to_string(seed), "--rate", "5"}));
    const SCliRun scan = RunQuintar({"scan", "--port", sim.Path(), "-o", dir + "/scan.kuv"}, dir, 0, 240);
    ASSERT_EQ(scan.status, 0) << scan.err;

    // The channel's clock against the time of day, to place the packets on the curves.
    bool ok = false;
    const auto clock = sim.Control("clock", &ok);
    ASSERT_TRUE(ok && clock.size() == 1);
    double channel = 0, curve = 0;
    char at[32] = {};
    ASSERT_EQ(std::sscanf(clock[0].c_str(), "channel time %lf s, curve time %lf s, at %31s", &channel, &curve, at), 3)
        << clock[0];
    const double curveAtMidnight = curve - DaySeconds(at);  // curve time = time of day + this
    EXPECT_NEAR(curve - channel, static_cast<double>(seed), 1e-6);

    const SCliRun capture = RunQuintar({"capture", "--port", sim.Path(), "--seconds", "20", "--mode", "1", "--log",
                                        dir + "/logs", "-o", dir + "/traffic.kuv"},
                                       dir, 0, 240);
    ASSERT_EQ(capture.status, 0) << capture.err;
    sim.Stop();

    kuvsim::NetworkSpec demo;
    std::string error;
    ASSERT_TRUE(kuvsim::ParseNetwork(kuvsim::DemoNetworkJson(), demo, error)) << error;
    struct SCase {
        const char* variable;  // as quintar names it
        const char* node;      // the simulated sender and its output
        const char* output;
        bool polled;  // poll responses carry the last update's value
    } cases[] = {
        {"0A040004 [ROOM12].nvoTemp", "RoomCtrl", "nvoTemp", false},
        {"0A040004 [ROOM12].nviSetpt[0]", "WallSwitch", "nvoSetpoint", false},
        {"30010004 [ROOF].nvoSupplyTemp", "AHU", "nvoSupplyTemp", false},
        {"30020004 [OFF101].nvoDamper", "VAV1", "nvoDamper", false},
        {"EMETER [CELLAR].nvoPower", "Meter", "nvoPower", true},
    };
    for (const SCase& c : cases) {
        const kuvsim::NvSpec* nv = FindNv(demo, c.node, c.output);
        ASSERT_TRUE(nv && nv->hasCurve) << c.output;
        const std::vector<SUpdate> updates = Updates(Trend({dir + "/traffic.kuv"}, c.variable));
        EXPECT_GE(updates.size(), 3u) << c.variable;
        for (size_t i = 0; i < updates.size(); ++i) {
            // The analyzer's clock runs up to a second behind the PC's; the value was taken
            // when the update was due, up to the sender's earlier transaction before it, which
            // a sanitizer build on a loaded machine can hold back by seconds.
            const double t = updates[i].time + curveAtMidnight;
            double lo = 1e300, hi = -1e300;
            for (double dt = -5.0; dt <= 1.2; dt += 0.02) {
                const double v = kuvsim::CurveValue(nv->curve, t + dt);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            const double lsb = 1.5 * nv->curve.scale;
            const double v = updates[i].value;
            const bool onCurve = v >= lo - lsb && v <= hi + lsb;
            const bool pollAnswer = c.polled && i > 0 && v == updates[i - 1].value;
            EXPECT_TRUE(onCurve || pollAnswer)
                << c.variable << " at " << updates[i].time << " s: " << v << " not in [" << lo << ", " << hi << "]";
        }
    }

    // Slices of 5 s: the count, last, minimum, maximum and mean of the updates in each.
    const std::string power = "EMETER [CELLAR].nvoPower";
    const std::vector<SUpdate> updates = Updates(Trend({dir + "/traffic.kuv"}, power));
    std::map<long, std::vector<double>> bySlice;
    for (const SUpdate& u : updates)
        bySlice[static_cast<long>(std::floor(u.time / 5.0))].push_back(u.value);
    const auto slices = Trend({dir + "/traffic.kuv"}, power, {"--slice", "5s"});
    ASSERT_GE(slices.size(), 4u);
    size_t filled = 0;
    for (size_t i = 1; i < slices.size(); ++i) {
        const auto f = Split(slices[i], ',');
        ASSERT_GE(f.size(), 3u) << slices[i];
        const long slice = static_cast<long>(std::floor(DaySeconds(f[0]) / 5.0 + 0.5));
        const auto found = bySlice.find(slice);
        const size_t count = found == bySlice.end() ? 0 : found->second.size();
        ASSERT_EQ(static_cast<size_t>(std::atoi(f[2].c_str())), count) << slices[i];
        if (count == 0)
            continue;
        ++filled;
        ASSERT_EQ(f.size(), 7u) << slices[i];
        const std::vector<double>& v = found->second;
        double sum = 0;
        for (double x : v)
            sum += x;
        EXPECT_DOUBLE_EQ(std::atof(f[3].c_str()), v.back()) << slices[i];
        EXPECT_DOUBLE_EQ(std::atof(f[4].c_str()), *std::min_element(v.begin(), v.end())) << slices[i];
        EXPECT_DOUBLE_EQ(std::atof(f[5].c_str()), *std::max_element(v.begin(), v.end())) << slices[i];
        EXPECT_NEAR(std::atof(f[6].c_str()), sum / static_cast<double>(v.size()), 0.006) << slices[i];
    }
    EXPECT_GE(filled, 3u);

    // The packet log of the capture is a trend source of its own, with the same rows.
    std::vector<std::string> logs;
    if (DIR* d = ::opendir((dir + "/logs").c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                logs.push_back(dir + "/logs/" + e->d_name);
        ::closedir(d);
    }
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(Trend(logs, "0A040004 [ROOM12].nvoTemp"), Trend({dir + "/traffic.kuv"}, "0A040004 [ROOM12].nvoTemp"));
}

}  // namespace
