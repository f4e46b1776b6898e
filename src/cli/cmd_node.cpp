// quintar node: one node command (wink, reset, online, offline, status, clear-status,
// location, level) on the node with the given Neuron ID. The result lines go to stdout.
#include "cli/cli_link.h"
#include "cli/cli_target.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_commands.h"
#include "core/netmgmt/node_db.h"
#include "core/report/report_log.h"

#include <ctime>
#include <iostream>
#include <map>
#include <memory>

namespace {

struct SNodeOptions {
    cli::CLinkOptions link;
    std::string neuronId;
    std::string command;
    std::string text;
};

const std::map<std::string, ENodeCommand>& CommandNames()
{
    static const std::map<std::string, ENodeCommand> names = {
        {"wink", ENodeCommand::Wink},
        {"reset", ENodeCommand::Reset},
        {"online", ENodeCommand::SetOnline},
        {"offline", ENodeCommand::SetOffline},
        {"status", ENodeCommand::ShowStatus},
        {"clear-status", ENodeCommand::ClearStatus},
        {"location", ENodeCommand::WriteLocation},
        {"level", ENodeCommand::LevelAnalysis},
        {"clear-f1fe", ENodeCommand::ClearF1FE},
    };
    return names;
}

// A terminal shows the level bars as '#' and '.'.
std::string TerminalText(const std::string& line)
{
    return LevelBarText(line, "#", ".");
}

int RunNode(const SNodeOptions& options)
{
    std::array<std::uint8_t, 6> id{};
    cli::ParseNeuronId(options.neuronId, id);
    const ENodeCommand command = CommandNames().at(options.command);

    auto context = cli::MakeContext();
    auto report = std::make_shared<CReportLog>();
    context->SetReportLog(report);
    std::string identification, error;
    if (!cli::ConnectAnalyzer(*context, options.link, identification, error))
        return cli::Fail(error);

    CKuvDoc doc(*context);
    doc.OnNewDocument();
    CNeuron* node = cli::AddTargetNode(doc, id);
    if (!node)
        return cli::Fail("cannot make a node record");
    CNetMgmt nm(*context);
    const CNodeCommandResult result =
        RunNodeCommand(command, nm, node, options.text, report.get(), static_cast<std::int64_t>(std::time(nullptr)));
    if (!result.ok) {
        for (const std::string& line : report->GetLines())
            std::cerr << line << '\n';
        return cli::Fail(result.lines.empty() ? "no answer" : TerminalText(result.lines.back()));
    }
    for (const std::string& line : result.lines)
        std::cout << TerminalText(line) << '\n';
    if (command == ENodeCommand::WriteLocation)
        std::cout << "Location: " << node->GetLocationText() << '\n';
    return 0;
}

cli::CCommandRegistrar reg(
    520, "node", "Run a node command: wink, reset, online, offline, status, clear-status, location, level",
    [](CLI::App& sub) -> cli::RunFunction {
        auto options = std::make_shared<SNodeOptions>();
        cli::AddLinkOptions(sub, options->link);
        sub.add_option("neuron-id", options->neuronId, "Neuron ID of the node (12 hexadecimal digits)")
            ->required()
            ->check(cli::NeuronIdCheck());
        std::vector<std::string> names;
        for (const auto& entry : CommandNames())
            names.push_back(entry.first);
        sub.add_option("command", options->command,
                       "wink | reset | online | offline | status (Query Status lines) | clear-status (clear, "
                       "then the status lines) | location TEXT (first 6 characters) | level (level analysis: "
                       "amplitude, peak and noise) | clear-f1fe (zero the word at 0xF1FE)")
            ->required()
            ->check(CLI::IsMember(names));
        auto* text = sub.add_option("text", options->text, "the location text for location");
        sub.callback([options, text] {
            const bool location = options->command == "location";
            if (location && options->text.empty())
                throw CLI::ValidationError("text", "location needs the text to write");
            if (!location && text->count() > 0)
                throw CLI::ValidationError("text", "only location takes a text");
        });
        sub.footer("Prints the command's result lines; a failed command prints its failure line on stderr and "
                   "exits with 1.");
        return [options] { return RunNode(*options); };
    });

}  // namespace
