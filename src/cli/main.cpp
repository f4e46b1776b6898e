#include "cli/command.h"

#include "core/base/version_info.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

namespace cli {

std::vector<CommandEntry>& Commands()
{
    static std::vector<CommandEntry> commands;
    return commands;
}

CLI::Option* AddNodesOption(CLI::App& sub, std::string& path)
{
    return sub.add_option("--nodes", path,
                          "use the node database of this capture file (a scan) as if the capture held those "
                          "nodes: node and variable names, values by type");
}

int Fail(const std::string& message)
{
    std::cerr << "quintar: " << message << '\n';
    return 1;
}

int CheckStdout(int status)
{
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int e = errno;
    if (status != 0 || (flushed && std::cout.good() && !std::ferror(stdout)))
        return status;
    // the reason is known when the last flush failed; an earlier write's errno is gone
    return Fail(!flushed && e ? std::string("standard output: writing failed (") + std::strerror(e) + ")"
                              : std::string("standard output: writing failed"));
}

}  // namespace cli

int main(int argc, char** argv)
{
    CLI::App app{"Quintar Analyzer command-line front end", "quintar"};
    app.set_version_flag("--version", CVersionInfo().GetVersionText());
    app.require_subcommand(1);
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        return "quintar: " + CLI::FailureMessage::simple(failed, e);
    });

    auto& commands = cli::Commands();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) {
        return a.order < b.order || (a.order == b.order && a.name < b.name);
    });

    std::map<CLI::App*, cli::RunFunction> runs;
    for (auto& entry : commands) {
        CLI::App* sub = app.add_subcommand(entry.name, entry.description);
        runs[sub] = entry.setup(*sub);
    }

    // CLI11 would call a stray word an unexpected argument.
    if (argc > 1 && argv[1][0] != '-' &&
        !std::any_of(commands.begin(), commands.end(), [&](const auto& entry) { return entry.name == argv[1]; })) {
        std::cerr << "quintar: unknown command '" << argv[1] << "'\nRun with --help for the list of commands.\n";
        return 2;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    for (auto& [sub, run] : runs) {
        if (sub->parsed() && run) {
            // A write past a file-size limit fails with EFBIG and is reported as a full
            // disk is, instead of ending the program.
            std::signal(SIGXFSZ, SIG_IGN);
            return cli::CheckStdout(run());
        }
    }
    return 2;
}
