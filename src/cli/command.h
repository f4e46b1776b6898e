#pragma once
// Subcommand registration for the quintar front end.
//
// A subcommand lives in its own cmd_<name>.cpp and registers itself with a static
// CCommandRegistrar: the setup function adds its options to the CLI11 subcommand and
// returns the function that runs it. The run function returns the exit status:
// 0 success, 1 a failure already reported in one line on stderr.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace cli {

using RunFunction = std::function<int()>;
using SetupFunction = std::function<RunFunction(CLI::App& sub)>;

struct CommandEntry {
    int order;
    std::string name;
    std::string description;
    SetupFunction setup;
};

std::vector<CommandEntry>& Commands();

struct CCommandRegistrar {
    CCommandRegistrar(int order, std::string name, std::string description, SetupFunction setup)
    {
        Commands().push_back({order, std::move(name), std::move(description), std::move(setup)});
    }
};

// --nodes NODES.kuv of the commands that read a capture: the node database of another
// file (CKuvDoc::UseNodesOfFile).
CLI::Option* AddNodesOption(CLI::App& sub, std::string& path);

// Prints "quintar: <message>" on stderr and returns 1.
int Fail(const std::string& message);
// The end of every run: flushes standard output and turns a write error there (a full
// disk, a closed pipe) into status 1 with a message; status otherwise.
int CheckStdout(int status);

}  // namespace cli
