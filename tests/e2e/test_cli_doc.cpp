// docs/cli.md against the program: every subcommand has its section and every option of
// its --help is named there, so that the page cannot fall behind the program.

#include "tests/e2e/cli_process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

std::string Output(const std::string& args)
{
    const std::string cmd = std::string(QUINTAR_CLI_PATH) + " " + args + " 2>&1";
    return ShellOutput(cmd);
}

// The lines of one section of a help text ("Options:", "Subcommands:"), up to the next
// blank line.
std::vector<std::string> Section(const std::string& help, const std::string& title)
{
    std::vector<std::string> lines;
    std::istringstream in(help);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == title) {
            inside = true;
            continue;
        }
        if (inside && line.empty())
            break;
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

// The first word of each entry of a section ("--port", "-o,--output", "capture").
std::vector<std::string> Names(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        if (line.size() < 3 || line[0] != ' ' || line[2] == ' ')
            continue;  // a continued description
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// The text of "### quintar NAME" up to the next heading of that level or above.
std::string CommandSection(const std::string& page, const std::string& name)
{
    const std::string heading = "\n### quintar " + name + "\n";
    const size_t at = page.find(heading);
    if (at == std::string::npos)
        return {};
    size_t end = page.find("\n### ", at + heading.size());
    const size_t chapter = page.find("\n## ", at + heading.size());
    if (chapter < end)
        end = chapter;
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// name as a word of text: not followed by a letter, digit or '-' ("--port" is not in "--ports").
bool Mentions(const std::string& text, const std::string& name)
{
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            return true;
    }
    return false;
}

TEST(CliDoc, EveryCommandAndOptionIsDocumented)
{
    std::ifstream in(QUINTAR_CLI_DOC);
    ASSERT_TRUE(in) << QUINTAR_CLI_DOC;
    const std::string page(std::istreambuf_iterator<char>(in), {});

    const std::vector<std::string> commands = Names(Section(Output("--help"), "Subcommands:"));
    ASSERT_GE(commands.size(), 18u);
    for (const std::string& command : commands) {
        const std::string section = CommandSection(page, command);
        if (section.empty()) {
            ADD_FAILURE() << "docs/cli.md has no section \"### quintar " << command << "\"";
            continue;
        }
        const std::string help = Output(command + " --help");
        const std::vector<std::string> options = Names(Section(help, "Options:"));
        EXPECT_FALSE(options.empty()) << command << ": no options in its help";
        for (const std::string& entry : options) {
            // "-o,--output": the long name is the one the page uses
            const std::string name = entry.substr(entry.rfind(',') + 1);
            if (name == "--help")
                continue;
            EXPECT_TRUE(Mentions(section, name))
                << "docs/cli.md, quintar " << command << ": option " << name << " is not described";
        }
    }
}

}  // namespace
