// quintar transactions against the simulator's ground truth: kuv-sim writes every
// transaction its nodes carried out (--transactions); a scan and a capture of the demo
// network's traffic go through quintar, and its rows must equal the simulator's lines.
// Where frames were damaged on the wire, or a node could not take them, every difference
// must follow from those frames.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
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
    if (!text.empty() && text.back() == separator)
        out.push_back("");
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// " 3:45:20.606" as milliseconds of the day.
int DayMs(const std::string& text)
{
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

int Number(const std::string& text, int fallback = -1)
{
    return text.empty() ? fallback : std::atoi(text.c_str());
}

// "30020004 [OFF102] (2/3)" -> "2/3"; "group 5", "broadcast", "2/7" stay.
std::string Address(const std::string& text)
{
    const size_t open = text.rfind('(');
    const size_t close = text.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open && text.rfind("NID", 0) != 0)
        return text.substr(open + 1, close - open - 1);
    return text;
}

// One transaction, from either side.
struct SRow {
    int startMs = -1;
    std::string sender;  // the simulator's node name
    std::string source, destination, service, outcome, missing, text;
    int tid = -1, tx = 0, answered = 0, expected = 0, first = -1, last = -1;
    int txDamaged = 0, otherDamaged = 0, missed = 0, bad = 0;
    std::set<int> members;  // group members that answered
    bool reminderAnswer = false;

    std::string Key() const { return source + "|" + service + "|" + std::to_string(tid) + "|" + destination; }
};

// "2 of 3: #2 NAME, #1 NAME" -> answered, expected and the member numbers.
void ParseAnswered(const std::string& text, SRow& row)
{
    if (text.empty())
        return;
    std::sscanf(text.c_str(), "%d of %d", &row.answered, &row.expected);
    const size_t colon = text.find(": ");
    if (colon == std::string::npos)
        return;
    std::string list = text.substr(colon + 2);
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(", ", at);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(at, end - at);
        if (!item.empty() && item[0] == '#')
            row.members.insert(std::atoi(item.c_str() + 1));
        row.reminderAnswer |= item.find("(reminder)") != std::string::npos;
        at = end + 2;
    }
}

std::map<std::string, size_t> Columns(const std::string& header)
{
    std::map<std::string, size_t> columns;
    const auto names = Split(header, '\t');
    for (size_t i = 0; i < names.size(); ++i)
        columns[names[i]] = i;
    return columns;
}

// The rows of `quintar transactions` (tab-separated, header first).
std::vector<SRow> CliRows(const std::string& out)
{
    const auto lines = Lines(out);
    std::vector<SRow> rows;
    if (lines.empty())
        return rows;
    auto c = Columns(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto f = Split(lines[i], '\t');
        if (f.size() < c.size())
            continue;
        SRow r;
        r.text = lines[i];
        r.startMs = DayMs(f[c["Start"]]);
        r.service = f[c["Service"]];
        r.tid = Number(f[c["TID"]]);
        r.source = Address(f[c["Source"]]);
        r.destination = Address(f[c["Destination"]]);
        r.tx = Number(f[c["Tx"]], 0);
        ParseAnswered(f[c["Answered"]], r);
        r.missing = f[c["Missing"]];
        r.outcome = f[c["Outcome"]];
        r.first = Number(f[c["First answer ms"]]);
        r.last = Number(f[c["Last answer ms"]]);
        r.bad = Number(f[c["Bad frames"]], 0);
        rows.push_back(r);
    }
    return rows;
}

// The simulator's ground truth (its own header first).
std::vector<SRow> SimRows(const std::string& text)
{
    const auto lines = Lines(text);
    std::vector<SRow> rows;
    if (lines.empty())
        return rows;
    auto c = Columns(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto f = Split(lines[i], '\t');
        if (f.size() < c.size())
            continue;
        SRow r;
        r.text = lines[i];
        r.startMs = DayMs(f[c["Start"]]);
        r.service = f[c["Service"]];
        r.tid = Number(f[c["TID"]]);
        r.sender = f[c["Sender"]];
        r.source = f[c["Source"]];
        r.destination = f[c["Destination"]];
        r.tx = Number(f[c["Tx"]], 0);
        r.txDamaged = Number(f[c["Tx damaged"]], 0);
        r.otherDamaged = Number(f[c["Other damaged"]], 0);
        r.missed = Number(f[c["Missed"]], 0);
        ParseAnswered(f[c["Answered"]], r);
        r.missing = f[c["Missing"]];
        r.outcome = f[c["Outcome"]];
        r.first = Number(f[c["First answer ms"]]);
        r.last = Number(f[c["Last answer ms"]]);
        rows.push_back(r);
    }
    return rows;
}

int DayDiff(int a, int b)
{
    int d = (a - b) % 86400000;
    if (d > 43200000)
        d -= 86400000;
    if (d < -43200000)
        d += 86400000;
    return d;
}

// The analyzer's clock against the simulator's: the offset most pairs of the same
// transaction key agree on (the analyzer takes the PC's time to the second at its start).
int ClockOffset(const std::vector<SRow>& sim, const std::vector<SRow>& cli)
{
    std::vector<int> diffs;
    for (const SRow& s : sim)
        for (const SRow& c : cli)
            if (s.Key() == c.Key() && std::abs(DayDiff(c.startMs, s.startMs)) < 3000)
                diffs.push_back(DayDiff(c.startMs, s.startMs));
    int best = 0;
    size_t bestCount = 0;
    for (int d : diffs) {
        const size_t n = static_cast<size_t>(
            std::count_if(diffs.begin(), diffs.end(), [d](int x) { return std::abs(x - d) <= 25; }));
        if (n > bestCount) {
            bestCount = n;
            best = d;
        }
    }
    return best;
}

struct SComparison {
    size_t compared = 0;   // ground-truth transactions inside the capture
    size_t exact = 0;      // equal in every column compared
    size_t explained = 0;  // differing, and the frames that differ were damaged or missed
    std::set<std::string> outcomes;
    std::set<std::string> exactServices;  // services of the transactions found equal
    std::vector<std::string> faults;
};

// Holds the rows of quintar against the ground truth inside the capture's span. Answer
// times agree within timeSlackMs, and within farSlackMs where the source or destination
// starts with farPrefix: the simulator times frames on the wire they were sent on, and a
// far node's frame reaches the analyzer after the router's delay, the frame's time and the
// copy's channel access, which on a busy channel can take a few packet cycles.
SComparison Compare(const std::vector<SRow>& sim, const std::vector<SRow>& cli, int timeSlackMs = 2,
                    const std::string& farPrefix = "", int farSlackMs = 50)
{
    SComparison result;
    if (cli.empty()) {
        result.faults.push_back("quintar listed no transactions");
        return result;
    }
    const int offset = ClockOffset(sim, cli);
    int from = cli.front().startMs, to = cli.front().startMs;
    for (const SRow& c : cli) {
        if (DayDiff(c.startMs, from) < 0)
            from = c.startMs;
        if (DayDiff(c.startMs, to) > 0)
            to = c.startMs;
    }
    // Two nodes sharing a subnet/node address (a fault of the demo network) send frames
    // no analyzer can tell apart: their transactions are only counted.
    std::map<std::string, std::set<std::string>> senders;
    for (const SRow& s : sim)
        senders[s.source].insert(s.sender);
    auto shared = [&](const std::string& source) { return senders[source].size() > 1; };
    std::set<size_t> used;
    for (const SRow& s : sim) {
        const int at = s.startMs + offset;
        if (DayDiff(at, from) < 1000 || DayDiff(to, at) < 4000)
            continue;  // at the capture's edges a transaction may be cut
        ++result.compared;
        result.outcomes.insert(s.outcome);
        const SRow* match = nullptr;
        int distance = 0;
        for (size_t i = 0; i < cli.size(); ++i) {
            const int d = DayDiff(cli[i].startMs, at);
            if (used.count(i) || cli[i].Key() != s.Key() || d < -50 || d > 1500)
                continue;
            if (!match || std::abs(d) < distance) {
                match = &cli[i];
                distance = std::abs(d);
            }
        }
        const bool lostFrames = s.txDamaged + s.otherDamaged + s.missed > 0 || shared(s.source);
        if (!match) {
            // Only a transaction whose every copy was damaged is missing from the capture.
            if ((s.tx == 0 || s.txDamaged < s.tx) && !shared(s.source))
                result.faults.push_back("not listed by quintar: " + s.text);
            else
                ++result.explained;
            continue;
        }
        used.insert(static_cast<size_t>(match - cli.data()));
        // What the analyzer saw: the copies that were not damaged, the good answers.
        std::vector<std::string> differ;
        if (match->tx != s.tx - s.txDamaged)
            differ.push_back("transmissions");
        if (match->answered != s.answered || match->members != s.members)
            differ.push_back("answers");
        if (!differ.empty() && !match->reminderAnswer && !shared(s.source)) {
            result.faults.push_back("differs in " + differ.front() + ":\n  sim: " + s.text + "\n  cli: " + match->text);
            continue;
        }
        const bool far =
            !farPrefix.empty() && (s.source.rfind(farPrefix, 0) == 0 || s.destination.rfind(farPrefix, 0) == 0);
        const int slack = far ? farSlackMs : timeSlackMs;
        const bool timesEqual = std::abs(match->first - s.first) <= slack && std::abs(match->last - s.last) <= slack;
        if (match->outcome == s.outcome && timesEqual && match->expected == s.expected && !match->reminderAnswer) {
            ++result.exact;
            result.exactServices.insert(s.service);
            continue;
        }
        if (!lostFrames) {
            result.faults.push_back("differs with every frame on the wire seen:\n  sim: " + s.text +
                                    "\n  cli: " + match->text);
            continue;
        }
        ++result.explained;
    }
    // Every row quintar lists inside the span belongs to a ground-truth transaction.
    for (size_t i = 0; i < cli.size(); ++i) {
        const SRow& c = cli[i];
        if (used.count(i) || DayDiff(c.startMs, from) < 1500 || DayDiff(to, c.startMs) < 5000 || shared(c.source))
            continue;
        bool known = false;
        for (const SRow& s : sim) {
            const int d = DayDiff(c.startMs, s.startMs + offset);
            known |= s.Key() == c.Key() && d >= -50 && d <= 5000 && s.txDamaged + s.otherDamaged > 0;
        }
        if (!known)
            result.faults.push_back("listed by quintar, not carried out: " + c.text);
    }
    return result;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TransactionsSim : public ::testing::Test {
protected:
    TransactionsSim()
    {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        dir = base + "transactions_sim_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(dir.c_str(), 0700);
    }
    ~TransactionsSim() override
    {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }

    // Scans the demo network, gives the control commands, captures its traffic and
    // compares quintar's transactions with the simulator's.
    SComparison Run(const std::vector<std::string>& simArgs, const std::vector<std::string>& commands,
                    std::string* groundTruth = nullptr)
    {
        CCaptureSim sim;
        std::vector<std::string> args = {"--transactions", dir + "/truth.txt"};
        args.insert(args.end(), simArgs.begin(), simArgs.end());
        EXPECT_TRUE(sim.Start(args));
        const SCliRun scan = RunQuintar({"scan", "--port", sim.Path(), "-o", dir + "/scan.kuv"}, dir, 0, 240);
        EXPECT_EQ(scan.status, 0) << scan.err;
        for (const std::string& c : commands) {
            bool ok = false;
            sim.Control(c, &ok);
            EXPECT_TRUE(ok) << c;
        }
        const SCliRun capture =
            RunQuintar({"capture", "--port", sim.Path(), "--seconds", "24", "--mode", "1", "-o", dir + "/traffic.kuv"},
                       dir, 0, 240);
        EXPECT_EQ(capture.status, 0) << capture.err;
        sim.Control("traffic off");
        const SCliRun listed =
            RunQuintar({"transactions", "--nodes", dir + "/scan.kuv", dir + "/traffic.kuv"}, dir, 0, 120);
        EXPECT_EQ(listed.status, 0) << listed.err;
        if (groundTruth) {
            std::string text;
            for (const std::string& l : sim.Control("transactions"))
                text += l + "\n";
            *groundTruth = text;
        }
        sim.Stop();
        // Subnet 4 of the demo network is behind its router.
        return Compare(SimRows(ReadAll(dir + "/truth.txt")), CliRows(listed.out), 2, "4/");
    }

    std::string dir;
};

std::string Faults(const SComparison& c)
{
    std::string text;
    for (const std::string& f : c.faults)
        text += f + "\n";
    return text;
}

// Without CRC errors the analyzer sees every frame but the rare collision: each
// transaction equals the simulator's, and the demo network shows every outcome.
TEST_F(TransactionsSim, EqualsTheGroundTruthWithoutCrcErrors)
{
    std::string control;
    const SComparison c = Run({"--seed", "11", "--rate", "5", "--crc-error-rate", "0"}, {}, &control);
    EXPECT_TRUE(c.faults.empty()) << Faults(c);
    EXPECT_GE(c.compared, 30u);
    EXPECT_GE(c.exact + 2, c.compared) << "only collisions may spoil a transaction";
    for (const char* outcome : {"complete", "answered after retries", "incomplete", "no answer", "repeats 3 of 3"})
        EXPECT_TRUE(c.outcomes.count(outcome)) << outcome;

    // The wall switch's updates are authenticated: challenge and reply are decoded and
    // paired with their transaction.
    EXPECT_TRUE(c.exactServices.count("ACKD authenticated"));
    const SCliRun shown = RunQuintar({"show", dir + "/traffic.kuv"}, dir, 0, 120);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\tCHALL\t"), std::string::npos);
    EXPECT_NE(shown.out.find("\tREPLY\t"), std::string::npos);

    // The control command gives the same lines as the file.
    const std::string file = ReadAll(dir + "/truth.txt");
    EXPECT_EQ(Lines(control).front(), Lines(file).front());
    EXPECT_NE(file.find(Lines(control).back()), std::string::npos);
}

// With CRC errors and a group member muted, what quintar shows differs only where frames
// were damaged on the wire or the node they were meant for could not take them.
TEST_F(TransactionsSim, DiffersOnlyByLostFramesWithCrcErrorsAndAMutedMember)
{
    std::string control;
    const SComparison c = Run({"--seed", "12", "--rate", "5", "--crc-error-rate", "0.06"}, {"mute VAV1"}, &control);
    EXPECT_TRUE(c.faults.empty()) << Faults(c);
    EXPECT_GE(c.compared, 30u);
    EXPECT_GT(c.explained, 0u);
    EXPECT_GT(c.exact, c.compared / 2);
    // The muted member is named as such by the simulator.
    EXPECT_NE(control.find("#1 VAV1 (muted)"), std::string::npos);
    EXPECT_NE(control.find("#3 VAV3 (muted)"), std::string::npos);
}

// Authentication beyond the demo's unicast binding: a group update every member
// challenges (one member holds another key and never takes it) and authenticated polls;
// quintar pairs each challenge and reply with its transaction, as the simulator ran them.
TEST_F(TransactionsSim, AuthenticatedGroupUpdatesAndPollsEqualTheGroundTruth)
{
    const std::string network = dir + "/auth.json";
    std::ofstream(network)
        << R"({"analyzer": {"neuronId": "01 02 03 04 05 06", "domains": [{"id": "11", "subnet": 1, "node": 100}]},
  "nodes": [
    {"name": "S", "neuronId": "02 00 00 00 00 01", "domains": [{"id": "11", "subnet": 1, "node": 1, "key": "07 07 07 07 07 07"}],
     "addressTable": [{"type": "group", "group": 9, "size": 3, "member": 0, "retry": 2, "txTimer": 5}],
     "nvs": [{"name": "o", "type": "SNVT_switch", "dir": "output", "selector": 32, "address": 0, "authenticated": true,
              "period": 1500, "values": ["64 01", "00 00"]},
             {"name": "p", "type": "SNVT_switch", "dir": "output", "selector": 33, "value": "C8 01"}]},
    {"name": "A", "neuronId": "02 00 00 00 00 02", "domains": [{"id": "11", "subnet": 1, "node": 2, "key": "07 07 07 07 07 07"}],
     "addressTable": [{"type": "group", "group": 9, "size": 3, "member": 1}],
     "nvs": [{"name": "i", "type": "SNVT_switch", "dir": "input", "selector": 32, "address": 0}]},
    {"name": "B", "neuronId": "02 00 00 00 00 03", "domains": [{"id": "11", "subnet": 1, "node": 3, "key": "02 02 02 02 02 02"}],
     "addressTable": [{"type": "group", "group": 9, "size": 3, "member": 2}],
     "nvs": [{"name": "i", "type": "SNVT_switch", "dir": "input", "selector": 32, "address": 0}]},
    {"name": "P", "neuronId": "02 00 00 00 00 04", "domains": [{"id": "11", "subnet": 1, "node": 4, "key": "07 07 07 07 07 07"}],
     "addressTable": [{"type": "node", "subnet": 1, "node": 1, "retry": 2, "txTimer": 5}],
     "nvs": [{"name": "q", "type": "SNVT_switch", "dir": "input", "selector": 33, "address": 0, "authenticated": true,
              "period": 1700}]}]})";
    const SComparison c = Run({"--network", network, "--seed", "4", "--crc-error-rate", "0"}, {});
    EXPECT_TRUE(c.faults.empty()) << Faults(c);
    EXPECT_GE(c.compared, 15u);
    EXPECT_GE(c.exact + 2, c.compared) << "only collisions may spoil a transaction";
    EXPECT_TRUE(c.exactServices.count("ACKD authenticated"));
    EXPECT_TRUE(c.exactServices.count("REQUEST authenticated"));
    // the group update is incomplete (B's key differs), the polls complete
    EXPECT_TRUE(c.outcomes.count("incomplete"));
    EXPECT_TRUE(c.outcomes.count("complete"));
}

// Behind a router: the answers of the far channel's nodes reach the analyzer after the
// router's delay and complete their transactions as the simulator carried them out; what
// stays on the far channel is not seen at all.
TEST_F(TransactionsSim, AnswersThroughTheRouterCompleteTheirTransactions)
{
    CCaptureSim sim;
    ASSERT_TRUE(sim.Start({"--network", std::string(QUINTAR_SOURCE_DIR) + "/sim/networks/routed.json", "--rate", "3",
                           "--seed", "5", "--transactions", dir + "/truth.txt"}));
    // The scan's broadcasts cross the router, and so do the far nodes' answers.
    const SCliRun scan = RunQuintar({"scan", "--port", sim.Path(), "-o", dir + "/scan.kuv"}, dir, 0, 240);
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("5 nodes, 5 uploaded, 0 errors"), std::string::npos) << scan.out;
    const SCliRun capture = RunQuintar(
        {"capture", "--port", sim.Path(), "--seconds", "16", "--mode", "1", "-o", dir + "/routed.kuv"}, dir, 0, 240);
    ASSERT_EQ(capture.status, 0) << capture.err;
    sim.Stop();
    const SCliRun listed = RunQuintar({"transactions", "--nodes", dir + "/scan.kuv", dir + "/routed.kuv"}, dir, 0, 120);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::vector<SRow> cli = CliRows(listed.out);
    std::vector<SRow> sim2;
    for (const SRow& s : SimRows(ReadAll(dir + "/truth.txt")))
        if (!(s.source.rfind("2/", 0) == 0 && s.destination.rfind("2/", 0) == 0))
            sim2.push_back(s);  // between two far nodes: never on the analyzer's channel
    // Times across the router differ by its delay (3 ms each way) and the frames' time.
    const SComparison c = Compare(sim2, cli, 12);
    EXPECT_TRUE(c.faults.empty()) << Faults(c);
    EXPECT_GE(c.exact, 8u);

    bool sensorToPanel = false, groupAcrossRouter = false;
    for (const SRow& r : cli) {
        EXPECT_FALSE(r.source == "2/3" && r.destination == "2/2") << r.text;
        sensorToPanel |= r.source == "2/3" && r.destination == "1/5" && r.outcome == "complete";
        groupAcrossRouter |= r.source == "1/5" && r.destination == "group 7" && r.answered == 2 &&
                             r.members == std::set<int>{1, 2} && r.outcome == "complete";
    }
    EXPECT_TRUE(sensorToPanel);
    EXPECT_TRUE(groupAcrossRouter);
}

}  // namespace
