// quintar nv: reads a network variable of a node and shows it by its SNVT type; with
// --set writes a new value given as text first.
#include "cli/cli_link.h"
#include "cli/cli_target.h"
#include "cli/command.h"
#include "cli/option_checks.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/nv_ops.h"
#include "core/netmgmt/snvt_format.h"
#include "core/report/report_log.h"

#include <iostream>
#include <memory>
#include <optional>

namespace {

struct SNvOptions {
    cli::CLinkOptions link;
    std::string neuronId;
    int nvIndex = 0;
    std::optional<std::string> value;
    bool verbose = false;
};

int RunNv(const SNvOptions& options)
{
    std::array<std::uint8_t, 6> id{};
    cli::ParseNeuronId(options.neuronId, id);

    auto context = cli::MakeContext();
    context->SetReportLog(std::make_shared<CReportLog>());
    std::string identification, error;
    if (!cli::ConnectAnalyzer(*context, options.link, identification, error))
        return cli::Fail(error);

    CKuvDoc doc(*context);
    doc.OnNewDocument();
    CNeuron* node = cli::AddTargetNode(doc, id);
    if (!node)
        return cli::Fail("cannot make a node record");
    if (!cli::UploadTargetNode(doc, *node, error))
        return cli::Fail(error);
    CNetVar* nv = node->GetNetVar(options.nvIndex);
    if (!nv)
        return cli::Fail("node " + node->GetNeuronIdText() + " has " + std::to_string(node->GetNetVarCount()) +
                         " NVs; no NV " + std::to_string(options.nvIndex));

    CNetMgmt nm(*context);
    CSNVTioFmt formatter;
    if (options.value) {
        switch (SetNvValue(nm, *nv, formatter, *options.value)) {
        case ENvSetResult::Sent: break;
        case ENvSetResult::ParseFailed:
            return cli::Fail("not a value of type " + nv->GetTypeName(formatter) + ": " + *options.value);
        case ENvSetResult::SendFailed: return cli::Fail("Set failed");
        case ENvSetResult::NotWritable: return cli::Fail("an output of a host-based node cannot be set");
        }
    }
    const CNvView view = SelectNv(nm, *nv, formatter);
    if (options.verbose) {
        std::cout << "NV:        " << NvListText(options.nvIndex, *nv) << '\n'
                  << "Direction: " << view.direction << '\n'
                  << "Length:    " << view.length << '\n'
                  << "Group:     " << view.group << '\n'
                  << "Type:      " << view.type << '\n'
                  << "Self Doc:  " << view.selfDoc << '\n'
                  << "Hex:       " << view.hex << '\n';
    }
    if (!view.polled)
        return cli::Fail("Poll-Error");
    std::cout << view.value << '\n';
    return 0;
}

cli::CCommandRegistrar reg(
    530, "nv", "Read (and with --set write) a network variable of a node", [](CLI::App& sub) -> cli::RunFunction {
        auto options = std::make_shared<SNvOptions>();
        cli::AddLinkOptions(sub, options->link);
        sub.add_option("neuron-id", options->neuronId, "Neuron ID of the node (12 hexadecimal digits)")
            ->required()
            ->check(cli::NeuronIdCheck());
        sub.add_option("nv-index", options->nvIndex, "position of the NV in the node's NV list (from 0)")
            ->required()
            ->check(cli::NonNegativeNumber());
        sub.add_option("--set", options->value,
                       "value text as the NV's SNVT type shows it; an input gets an NV update, an output a "
                       "memory write of its value");
        sub.add_flag("-v,--verbose", options->verbose, "also show direction, length, group, type and self-doc");
        sub.footer("The node is uploaded first to learn its NVs. Prints the value read (after --set: read "
                   "again), or fails with Poll-Error.");
        return [options] { return RunNv(*options); };
    });

}  // namespace
