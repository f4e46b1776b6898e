// quintar filters FILE.kuv: the filter command of each filter-group entry, one line per
// entry, as upper-case hex bytes. An entry that would send nothing (an NV filter whose
// node or variable is not in the file) gives an empty line.
// quintar filters --clear: empties the analyzer's filter table.

#include "cli/cli_link.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

struct SFiltersOptions {
    std::string path;
    std::string nodes;
    bool clear = false;
    cli::CLinkOptions link;
};

int PrintFilters(const std::string& path, const std::string& nodes)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    if (!doc.LoadFile(path, error) || (!nodes.empty() && !doc.UseNodesOfFile(nodes, error)))
        return cli::Fail(error);
    for (const auto& command : doc.GetFilterSet().BuildGroupCommands(GetFilterNodeList(doc)))
        std::cout << FormatCommandHex(command) << '\n';
    return 0;
}

int ClearFilters(const cli::CLinkOptions& options)
{
    auto context = cli::MakeContext();
    std::string text, error;
    CAnalyzerLink* link = cli::ConnectAnalyzer(*context, options, text, error);
    if (!link)
        return cli::Fail(error);
    CKuvDoc doc(*context);
    doc.OnNewDocument();
    if (!DeactivateFilters(doc))
        return cli::Fail("the analyzer did not clear its filters (" + cli::LinkName(*link) + ")");
    std::cout << "Filters cleared (" << cli::LinkName(*link) << ")\n";
    return 0;
}

cli::CCommandRegistrar reg(
    600, "filters",
    "Print the filter command of each filter-group entry of a capture file, or clear the analyzer's filters",
    [](CLI::App& sub) -> cli::RunFunction {
        auto o = std::make_shared<SFiltersOptions>();
        auto* file = sub.add_option("FILE", o->path, "capture file (.kuv) whose filter group is printed");
        auto* clear = sub.add_flag("--clear", o->clear, "clear the analyzer's filter table (with --port or --device)");
        cli::AddLinkOptions(sub, o->link);
        cli::AddNodesOption(sub, o->nodes)->excludes(clear);
        clear->excludes(file);
        for (const char* name : {"--port", "--baud", "--device"})
            sub.get_option(name)->needs(clear);
        sub.callback([file, clear] {
            if (file->count() == 0 && clear->count() == 0)
                throw CLI::RequiredError("FILE or --clear");
        });
        sub.footer("A capture without --filters or --keep-filters clears the analyzer's filter table before it "
                   "starts; --clear clears it on its own.");
        return [o] { return o->clear ? ClearFilters(o->link) : PrintFilters(o->path, o->nodes); };
    });

}  // namespace
