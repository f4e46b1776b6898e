// quintar check: the consistency check of a capture file's node database. The report
// goes to stdout in its saved-text form (UTF-8, CR LF line ends).
#include "cli/cli_link.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/report/consistency_check.h"
#include "core/report/report_log.h"
#include "core/traffic_check/traffic_check.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SCheckOptions {
    std::string file;
    cli::CLinkOptions link;
    bool noStates = false;
    bool noWarnUnbound = false;
    bool traffic = false;
    std::string nodes;  // a capture file whose nodes stand in for a capture without any
    std::vector<std::string> skip;
    int lossyPercent = STrafficCheckOptions::kDefaultLossyPercent;
};

int RunCheck(const SCheckOptions& options)
{
    auto context = cli::MakeContext();
    auto report = std::make_shared<CReportLog>(*context);
    context->SetReportLog(report);

    CKuvDoc doc(*context);
    std::string error;
    if (!doc.LoadFile(options.file, error))
        return cli::Fail(error);
    if (!options.nodes.empty()) {
        if (!doc.GetNodeList().IsEmpty()) {
            std::cerr << options.file << " holds nodes of its own: " << options.nodes << " is not used\n";
        } else if (!doc.UseNodesOfFile(options.nodes, error)) {
            return cli::Fail(error);
        } else if (doc.GetNodeList().IsEmpty()) {
            return cli::Fail(options.nodes + " holds no nodes");
        }
    }
    if (doc.GetNodeList().IsEmpty())
        return cli::Fail(options.file + " holds no nodes");
    STrafficCheckOptions traffic;
    traffic.lossyPercent = options.lossyPercent;
    for (const std::string& name : options.skip) {
        ETrafficFinding kind{};
        if (!TrafficFindingFromName(name, kind))
            return cli::Fail("no finding kind " + name);
        traffic.Set(kind, false);
    }
    ReportSection section;
    if (options.traffic && !HasTrafficSection(doc))
        std::cerr << options.file << " holds no packets: no traffic against configuration\n";
    else if (options.traffic)
        section = [&doc, traffic](CReportLog& log) {
            return AppendTrafficSection(log, CheckTraffic(doc.GetPacketList(), doc.GetNodeList(), traffic));
        };

    CCheckOptions check;
    check.warnUnbound = !options.noWarnUnbound;
    // Node states need the analyzer: only with --port.
    check.checkStates = !options.noStates && !options.link.port.empty();
    if (check.checkStates) {
        std::string identification;
        if (!cli::ConnectAnalyzer(*context, options.link, identification, error))
            return cli::Fail(error);
    }
    int findings = 0;
    RunConsistencyReport(*context, doc.GetNodeList(), check, &findings, section);

    std::cout << report->GetSavedText();
    std::cout.flush();
    if (!std::cout.good())
        return cli::Fail("writing the report failed");
    return findings > 0 ? 1 : 0;
}

cli::CCommandRegistrar reg(
    510, "check", "Check a capture file's node database for addressing and binding errors",
    [](CLI::App& sub) -> cli::RunFunction {
        auto options = std::make_shared<SCheckOptions>();
        sub.add_option("FILE", options->file, "capture file (.kuv) with the uploaded nodes")->required();
        sub.add_option("--port", options->link.port,
                       "serial device of the analyzer: ask every node for its state (without it, no states)");
        sub.add_option("--baud", options->link.baud, "line speed after the connection is made (overrides BAUDRATE)")
            ->check(CLI::IsMember({19200, 38400, 57600, 115200}));
        sub.add_flag("--no-states", options->noStates, "do not ask the nodes for their states");
        sub.add_flag("--no-warn-unbound", options->noWarnUnbound, "no warning for output NVs that are not bound");
        sub.add_flag("--traffic", options->traffic,
                     "also check the captured packets against the configuration (\"Traffic against configuration\")");
        sub.add_option("--nodes", options->nodes, "capture file (.kuv) whose nodes are used when FILE holds none");
        std::string kinds;
        for (int k = 0; k < static_cast<int>(ETrafficFinding::kCount); ++k)
            kinds += std::string(k ? ", " : "") + TrafficFindingName(static_cast<ETrafficFinding>(k));
        sub.add_option("--skip", options->skip, "finding kinds of the traffic check to leave out: " + kinds)
            ->delimiter(',');
        sub.add_option("--lossy-share", options->lossyPercent,
                       "percent of failed or retried acknowledged updates above which a binding is lossy")
            ->check(CLI::Range(0, 100));
        sub.footer("Exit status: 0 when the check found nothing, 1 when it found something (or failed), "
                   "2 on bad usage.");
        return [options] { return RunCheck(*options); };
    });

}  // namespace
