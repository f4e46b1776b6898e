// quintar check: the consistency check of a capture file's node database. The report
// goes to stdout in its saved-text form (UTF-8, CR LF line ends).
#include "cli/cli_link.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/report/consistency_check.h"
#include "core/report/report_log.h"

#include <iostream>
#include <memory>

namespace {

struct SCheckOptions {
    std::string file;
    cli::CLinkOptions link;
    bool noStates = false;
    bool noWarnUnbound = false;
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
    if (doc.GetNodeList().IsEmpty())
        return cli::Fail(options.file + " holds no nodes");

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
    RunConsistencyReport(*context, doc.GetNodeList(), check, &findings);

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
        sub.footer("Exit status: 0 when the check found nothing, 1 when it found something (or failed), "
                   "2 on bad usage.");
        return [options] { return RunCheck(*options); };
    });

}  // namespace
