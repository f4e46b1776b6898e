// quintar stats: traffic statistics of a capture file, as text or CSV.
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/stats/traffic_stats.h"

#include <iostream>

namespace {

int RunStats(const std::string& in, bool csv, const std::string& nodes)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    if (!doc.LoadFile(in, error) || (!nodes.empty() && !doc.UseNodesOfFile(nodes, error)))
        return cli::Fail(error);
    CTrafficStats stats(doc.GetPacketLookups());
    stats.Rebuild(doc.GetPacketList());
    std::cout << (csv ? stats.CsvText() : stats.ReportText());
    return 0;
}

cli::CCommandRegistrar reg(152, "stats", "Print the traffic statistics of a capture file",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto in = std::make_shared<std::string>();
                               auto csv = std::make_shared<bool>(false);
                               sub.add_option("input", *in, "capture file to read")->required();
                               auto nodes = std::make_shared<std::string>();
                               sub.add_flag("--csv", *csv, "section,item,value lines instead of the text form");
                               cli::AddNodesOption(sub, *nodes);
                               return [in, csv, nodes] { return RunStats(*in, *csv, *nodes); };
                           });

}  // namespace
