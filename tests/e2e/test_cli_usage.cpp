// The exit status contract of quintar and kuv-sim: 2 and one clear message for every bad
// use, before anything is touched.

#include "tests/e2e/cli_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The process ID in the name keeps test processes that run at the same time apart. The result of
// mkdir is not looked at, so a second call in the same process simply gets the same path back.
std::string TempDir()
{
    const std::string dir = ::testing::TempDir() + "cli_usage_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

// No message may spell out a huge bound (DBL_MAX has 309 digits).
bool HasLongNumber(const std::string& text)
{
    // Twelve digits in a row are the limit. An echoed Neuron ID such as 04123456789A has only
    // eleven before its letter, so a message that quotes one still passes.
    return std::regex_search(text, std::regex("[0-9]{12,}"));
}

// Each row is one command line with a piece of text that its message has to contain. The rows
// share one directory, so a single look for a.kuv after the loop covers all the runs that name it
// as output.
TEST(CliUsage, BadValuesExitWithTwo)
{
    const std::string dir = TempDir();
    // A well-formed ID of 12 hexadecimal digits, so that a row using it is refused for its other
    // arguments. The rows about the ID itself use a short one (0412) or one ending in G.
    const std::string id = "04123456789A";
    struct SCase {
        std::vector<std::string> args;
        const char* message;  // part of stderr
    } cases[] = {
        {{"bogus"}, "unknown command 'bogus'"},
        {{"capture", "--port", "/dev/null", "--seconds", "nan", "-o", dir + "/a.kuv"},
         "'nan' is not a number greater than 0"},
        {{"capture", "--port", "/dev/null", "--seconds", "inf", "-o", dir + "/a.kuv"}, "greater than 0"},
        {{"capture", "--port", "/dev/null", "--seconds", "-2", "-o", dir + "/a.kuv"}, "greater than 0"},
        {{"capture", "--port", "/dev/null", "--packets", "0", "-o", dir + "/a.kuv"}, "--packets"},
        {{"capture", "--port", "/dev/null", "-o", dir + "/a.kuv"}, "--seconds or --packets"},
        {{"capture", "--port", "/dev/null", "--seconds", "1", "--keep-filters", "--filters", "/dev/null", "-o",
          dir + "/a.kuv"},
         "--keep-filters"},
        {{"memory", id, "--address", "12345", "--read", "1"}, "'12345' is not 1 to 4 hexadecimal digits"},
        {{"memory", id, "--address", "0x", "--read", "1"}, "--address"},
        {{"memory", id, "--address", "10", "--write", "ABC"}, "'ABC' is not 1 to 32 bytes"},
        {{"memory", id, "--address", "10", "--read", "0"}, "--read"},
        {{"memory", "0412", "--address", "10", "--read", "1"}, "'0412' is not a Neuron ID"},
        {{"nv", "04123456789G", "0"}, "is not a Neuron ID"},
        {{"nv", id, "-1"}, "'-1' is not a number of 0 or more"},
        {{"node", id, "location"}, "location needs the text"},
        {{"node", id, "wink", "extra"}, "only location takes a text"},
        {{"node", id, "dance"}, "dance"},
        {{"analyzer-node", "--set", "0", "--domain", "ZZ", "--subnet", "1", "--node", "2"},
         "'ZZ' is not 0, 1, 3 or 6 bytes"},
        {{"analyzer-node", "--set", "0", "--domain", "2A2A", "--subnet", "1", "--node", "2"}, "'2A2A'"},
        {{"analyzer-node", "--set", "0", "--domain", "2A", "--subnet", "1", "--node", "128"}, "--node"},
        {{"filters"}, "FILE or --clear"},
        {{"filters", "--port", "/dev/null", dir + "/a.kuv"}, "--clear"},
        {{"show", "--lines", "q", dir + "/a.kuv"}, "--lines"},
        {{"decode", "XYZ"}, "HEX"},
        {{"scan", "--subnet", "256", "-o", dir + "/a.kuv"}, "--subnet"},
    };
    for (const SCase& c : cases) {
        std::string label;
        for (const std::string& a : c.args)
            label += a + " ";
        const SCliRun r = RunQuintar(c.args, dir);
        EXPECT_EQ(r.status, 2) << label << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << r.err;
        // rfind with position 0 can match only at the very start, so this demands the prefix as
        // the first text on stderr and not somewhere later in it.
        EXPECT_EQ(r.err.rfind("quintar: ", 0), 0u) << label << r.err;
        EXPECT_FALSE(HasLongNumber(r.err)) << label << r.err;
        // The message belongs on stderr alone; a script that reads stdout must get nothing from a
        // refused run.
        EXPECT_EQ(r.out, "") << label;
    }
    // stat has to fail here: if a.kuv exists, one of the runs above opened its output before it
    // had checked its arguments.
    struct stat st {};
    EXPECT_NE(::stat((dir + "/a.kuv").c_str(), &st), 0) << "a refused run wrote its output";

    // help is no error
    EXPECT_EQ(RunQuintar({"capture", "--help"}, dir).status, 0);
    EXPECT_EQ(RunQuintar({"--help"}, dir).status, 0);
    // rmdir removes only an empty directory, so these two files have to go first. A new case that
    // leaves another file behind would keep the directory in place.
    for (const char* f : {"/cli.out", "/cli.err"})
        std::remove((dir + f).c_str());
    ::rmdir(dir.c_str());
}

// Here stdout and stderr are read as one text, so the rows check the message and the status but
// not which stream carried it. The --help row is the counterexample: status 0, with the option
// list in the text.
TEST(CliUsage, SimulatorUsageErrorsExitWithTwo)
{
    struct SCase {
        const char* args;
        const char* message;
        int status;
    } cases[] = {
        {"--bogus", "--bogus", 2},
        {"--exit-after nan", "'nan' is not a number greater than 0", 2},
        {"--exit-after 0", "greater than 0", 2},
        {"--rate -1", "'-1' is not a number of 0 or more", 2},
        {"--crc-error-rate nan", "'nan' is not a number from 0 to 1", 2},
        {"--crc-error-rate 2", "from 0 to 1", 2},
        {"--buffer 0", "--buffer", 2},
        {"--network /no/such/file.json", "--network", 2},
        {"--help", "--exit-after", 0},
    };
    for (const SCase& c : cases) {
        // The shell splits the arguments, so "--rate -1" arrives as two words; an argument with
        // spaces would need quotes in the table. Input from /dev/null ends at once, so nothing can
        // wait for a terminal.
        const std::string cmd = std::string(KUV_SIM_PATH) + " " + c.args + " </dev/null 2>&1";
        // -1 matches no expected status, so a run that yields no exit status fails the comparison.
        int status = -1;
        const std::string text = ShellOutput(cmd, &status);
        EXPECT_EQ(status, c.status) << c.args << "\n" << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.args << "\n" << text;
        EXPECT_FALSE(HasLongNumber(text)) << c.args << "\n" << text;
    }
}

}  // namespace
