// quintar identify: connects to the analyzer and prints its identification text.
#include "cli/cli_link.h"
#include "cli/command.h"

#include "core/app/app_context.h"

#include <iostream>

namespace {

cli::CCommandRegistrar reg(100, "identify", "Connect to the analyzer and print its identification text",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto options = std::make_shared<cli::CLinkOptions>();
                               cli::AddLinkOptions(sub, *options);
                               return [options] {
                                   auto context = cli::MakeContext();
                                   std::string text, error;
                                   if (!cli::ConnectAnalyzer(*context, *options, text, error))
                                       return cli::Fail(error);
                                   std::cout << text << '\n';
                                   return 0;
                               };
                           });

}  // namespace
