#include "cli/command.h"

#include "core/base/version_info.h"

#include <iostream>

namespace {

cli::CCommandRegistrar reg(900, "version", "Print the program's version text", [](CLI::App&) -> cli::RunFunction {
    return [] {
        std::cout << "Quintar Analyzer " << CVersionInfo::VersionText() << '\n';
        return 0;
    };
});

}  // namespace
