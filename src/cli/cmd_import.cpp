// quintar import: CN/IP traffic of a pcap or pcapng file as a capture file.
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/base/output_file.h"
#include "core/capture/kuv_doc.h"
#include "core/interchange/pcap_interchange.h"

#include <iostream>

namespace {

int RunImport(const std::string& in, const std::string& out)
{
    SPcapImport import;
    std::string error;
    if (!output_file::CheckNotInput(in, out, error) || !ReadPcapFile(in, import, error))
        return cli::Fail(error);
    CAppContext context;
    CKuvDoc doc(context);
    const std::string summary = ImportSummaryText(import);
    ApplyPcapImport(import, doc);
    if (!doc.SaveFile(out, error))
        return cli::Fail(error);
    std::cout << summary << "\n";
    return 0;
}

cli::CCommandRegistrar reg(151, "import", "Read CN/IP traffic from a pcap or pcapng file into a capture file",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto in = std::make_shared<std::string>();
                               auto out = std::make_shared<std::string>();
                               sub.add_option("input", *in, "pcap or pcapng file to read")->required();
                               sub.add_option("-o,--output", *out, "capture file to write")->required();
                               return [in, out] { return RunImport(*in, *out); };
                           });

}  // namespace
