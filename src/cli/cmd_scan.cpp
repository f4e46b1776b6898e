// quintar scan: finds the nodes of the network, uploads them and saves the capture file.
// The report lines (in their saved form) and the summary go to stdout, the progress to stderr.
#include "cli/cli_link.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/base/profile.h"
#include "core/base/output_file.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/scan_run.h"
#include "core/report/report_log.h"

#include <iostream>
#include <memory>

namespace {

struct SScanOptions {
    cli::CLinkOptions link;
    int subnet = 0;
    bool all = false;
    bool listOnly = false;
    std::string update;  // a capture file whose nodes the scan starts from
    std::string output;
};

class CReportPrinter {
public:
    explicit CReportPrinter(const CReportLog& log) : m_log(log) {}
    void Flush()
    {
        const auto& lines = m_log.GetLines();
        for (; m_printed < lines.size(); ++m_printed)
            std::cout << ReportSavedLine(lines[m_printed]) << '\n';
        std::cout.flush();
    }

private:
    const CReportLog& m_log;
    size_t m_printed = 0;
};

int RunScan(const SScanOptions& options)
{
    auto context = cli::MakeContext();
    auto report = std::make_shared<CReportLog>(*context);
    context->SetReportLog(report);
    context->SetTestLog(context->GetProfile().GetInt(profile_keys::kTestLog, 0) == 1);
    std::string text, error;
    if (!output_file::CheckWritable(options.output, false, error))
        return cli::Fail(error);
    if (!cli::ConnectAnalyzer(*context, options.link, text, error))
        return cli::Fail(error);

    CKuvDoc doc(*context);
    if (options.update.empty())
        doc.OnNewDocument();
    else if (!doc.LoadFile(options.update, error))
        return cli::Fail(error);
    CScanRun run(doc);
    CScanOptions controls = run.GetControls();
    controls.subnet = options.subnet;
    controls.loadUnknownOnly = !options.all;
    controls.uploadOnly = options.listOnly;
    if (run.OnScanUpload(controls) != CScanRun::ECommand::Started)
        return cli::Fail("subnet must be 0 to 255");

    CReportPrinter printer(*report);
    std::cerr << run.GetStatusText() << '\n';
    CScanRun::ETick result = CScanRun::ETick::Running;
    while (result == CScanRun::ETick::Running) {
        result = run.Tick();
        printer.Flush();
        std::cerr << run.GetStatusText() << '\n';
    }
    if (result != CScanRun::ETick::Finished) {
        // what was uploaded is kept, but not in place of an older output
        const std::string stopped = "scan stopped: " + run.GetStatusText();
        const std::string found = std::to_string(doc.GetNodeList().GetCount()) + " nodes found so far";
        std::string saved;
        if (doc.GetNodeList().GetCount() == 0)
            return cli::Fail(stopped);
        if (!doc.SaveFallbackCopy("scan", saved, error))
            return cli::Fail(stopped + "; the " + found + " could not be saved (" + error + ")");
        return cli::Fail(stopped + "; the " + found + " were saved to " + saved + ", " + options.output +
                         " is unchanged");
    }

    std::cout << run.GetSummaryText() << '\n';
    OnScanDialogOk(doc);
    if (!doc.SaveFileOrFallback(options.output, "scan", error))
        return cli::Fail(error);
    std::cout << doc.GetNodeList().GetCount() << " nodes saved to " << options.output << '\n';
    return 0;
}

cli::CCommandRegistrar reg(
    400, "scan", "Scan the network, upload its nodes and save them in a capture file",
    [](CLI::App& sub) -> cli::RunFunction {
        auto options = std::make_shared<SScanOptions>();
        cli::AddLinkOptions(sub, options->link);
        sub.add_option("--subnet", options->subnet, "subnet to scan (0: the whole domain)")->check(CLI::Range(0, 255));
        CLI::Option* update =
            sub.add_option("--update", options->update,
                           "start from the nodes of this capture file (its packets and filters are kept)");
        sub.add_flag("--all", options->all, "with --update: reset and upload every node again, not only unknown ones")
            ->needs(update);
        sub.add_flag("--list-only", options->listOnly,
                     "take only the nodes the analyzer has seen, without Query ID broadcasts");
        sub.add_option("-o,--output", options->output, "capture file to write")->required();
        return [options] { return RunScan(*options); };
    });

}  // namespace
