// quintar analyzer-node: shows the analyzer's own node (Neuron ID, both domain entries)
// and with --set writes one domain entry as the analyzer node dialog's Set does.
#include "cli/cli_link.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/device/analyzer_node.h"
#include "core/link/analyzer_link.h"
#include "core/link/serial_link.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/base/text_util.h"

#include <iostream>
#include <memory>

namespace {

struct SAnalyzerNodeOptions {
    cli::CLinkOptions link;
    // -1 means that --set was not given. The option rules at the registration make --domain,
    // --subnet and --node come with it, so the other -1 defaults do not reach a write.
    int index = -1;
    std::string domain;
    int subnet = -1;
    int node = -1;
};

void PrintRow(int i, const CDomainRow& row)
{
    std::cout << "Domain " << i << ": subnet " << row.subnet << ", node " << row.node << ", domain ";
    // A length outside 0 to 6 is printed as a number and the ID bytes are not read, since no
    // domain ID has that size.
    if (row.length < 0 || row.length > 6)
        std::cout << "(length " << row.length << ")";
    else
        std::cout << "'" << HexString(row.id.data(), row.length) << "'";
    // The text form is added for an ID that is not in hexadecimal mode; length 0 has no text to
    // show.
    if (row.length >= 1 && row.length <= 6 && !row.hex)
        std::cout << " \"" << row.text << "\"";
    std::cout << '\n';
}

int RunAnalyzerNode(const SAnalyzerNodeOptions& options)
{
    const bool set = options.index >= 0;

    auto context = cli::MakeContext();
    std::string identification, error;
    auto* link = cli::ConnectAnalyzer(*context, options.link, identification, error);
    if (!link)
        return cli::Fail(error);

    // The link reads its node's ID before the connection sequence has set the line up.
    if (link->OwnNeuronId() == std::array<std::uint8_t, 6>{})
        link->ReadOwnNeuronId();
    CNetMgmt nm(*context);
    CAnalyzerNodeParams params(nm, context->Timers());
    params.Open(nullptr, true);
    if (set) {
        // Reads the entry first, so that the row starts from what the analyzer holds and the edits
        // below replace just the ID, the subnet and the node number.
        if (!params.ReadDomain(options.index))
            return cli::Fail("Query Domain " + std::to_string(options.index) + " failed");
        // A reference into params: the assignments below change what Set() writes, and each later
        // ReadDomain() of this index refills it.
        CDomainRow& row = params.Row(options.index);
        // Hexadecimal mode is switched on before the text goes in, because the option supplies
        // hexadecimal digits.
        params.OnHexClicked(options.index, true);
        params.OnDomainTextEdited(options.index, options.domain);
        row.subnet = options.subnet;
        row.node = options.node;
        if (!params.Set(error))
            return cli::Fail(error);
        // Set does not report a failed write; reading back tells.
        const CDomainRow wanted = row;
        // ReadDomain() overwrites row, which is why the wanted values were copied first. A
        // difference in subnet, node, length or ID counts as a failed update.
        if (!params.ReadDomain(options.index) || row.subnet != wanted.subnet || row.node != wanted.node ||
            row.length != wanted.length || row.id != wanted.id)
            return cli::Fail("Update Domain " + std::to_string(options.index) + " failed");
    }
    std::cout << "Neuron ID: " << link->GetOwnNeuronIdText() << '\n';
    // Reads the entries afresh, also after a write. A failed query is printed in its place and the
    // loop goes on, so one unreadable entry neither hides the other nor changes the exit status.
    for (int i = 0; i < CAnalyzerNodeParams::kRows; ++i) {
        if (!params.ReadDomain(i)) {
            std::cout << "Domain " << i << ": Query Domain failed\n";
            continue;
        }
        PrintRow(i, params.Row(i));
    }
    return 0;
}

// A namespace-scope object: its constructor hands the command over during static initialization,
// without a call from elsewhere in this file.
cli::CCommandRegistrar reg(
    510, "analyzer-node", "Show the analyzer's own node, or set one of its domain entries",
    [](CLI::App& sub) -> cli::RunFunction {
        // Shared with the returned function, so the fields CLI11 writes to are still there when
        // the command runs.
        auto options = std::make_shared<SAnalyzerNodeOptions>();
        cli::AddLinkOptions(sub, options->link);
        auto* index =
            sub.add_option("--set", options->index, "domain entry to write (0 or 1)")->check(CLI::Range(0, 1));
        auto* domain = sub.add_option("--domain", options->domain,
                                      "domain ID as hexadecimal digits: 0, 1, 3 or 6 bytes (\"\" for length 0)")
                           ->check(CLI::Validator(
                               [](std::string& d) {
                                   // Halving rounds down, so the parity is tested too: "123" would
                                   // count as one byte but is odd. "0102" is two bytes and is
                                   // refused, "010203" is three and passes the length test.
                                   const std::size_t bytes = d.size() / 2;
                                   if (d.size() % 2 == 0 && IsHexText(d, 12) &&
                                       (bytes == 0 || bytes == 1 || bytes == 3 || bytes == 6))
                                       return std::string();
                                   return "'" + d + "' is not 0, 1, 3 or 6 bytes as hexadecimal digits";
                               },
                               "HEX"));
        auto* subnet = sub.add_option("--subnet", options->subnet, "subnet (0 to 255)")->check(CLI::Range(0, 255));
        auto* node = sub.add_option("--node", options->node, "node number (0 to 127)")->check(CLI::Range(0, 127));
        domain->needs(index);
        subnet->needs(index);
        node->needs(index);
        // Together with the three lines above, this makes the four options come all together or
        // not at all.
        index->needs(domain, subnet, node);
        sub.footer("Without --set: prints the analyzer node's Neuron ID and both domain entries. With --set the "
                   "entry is written (its authentication key kept) and read back.");
        return [options] { return RunAnalyzerNode(*options); };
    });

}  // namespace
