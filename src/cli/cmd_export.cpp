// quintar export: a capture as a pcap file of CN/IP packets that Wireshark decodes.
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/base/output_file.h"
#include "core/capture/kuv_doc.h"
#include "core/interchange/pcap_interchange.h"

#include <iostream>

namespace {

int RunExport(const std::string& in, const std::string& out)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    if (!output_file::CheckNotInput(in, out, error) || !doc.LoadFile(in, error))
        return cli::Fail(error);
    // the summary goes where the pcap does not
    std::ostream& summaryStream = output_file::IsStandardOutput(out) ? std::cerr : std::cout;
    SPcapExportSummary summary;
    if (!ExportPcap(doc, out, summary, error))
        return cli::Fail(error);
    summaryStream << ExportSummaryText(summary) << "\n";
    return 0;
}

cli::CCommandRegistrar reg(150, "export", "Write a capture as a pcap file (CN/IP over UDP) for Wireshark",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto in = std::make_shared<std::string>();
                               auto out = std::make_shared<std::string>();
                               sub.add_option("--pcap", *out, "pcap file to write (- for standard output)")->required();
                               sub.add_option("input", *in, "capture file to read")->required();
                               return [in, out] { return RunExport(*in, *out); };
                           });

}  // namespace
