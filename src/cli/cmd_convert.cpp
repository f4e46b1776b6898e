// quintar convert: loads a capture file and saves it again in the current version.
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/base/output_file.h"
#include "core/capture/kuv_doc.h"

namespace {

int RunConvert(const std::string& in, const std::string& out)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    if (!output_file::CheckNotInput(in, out, error) || !doc.LoadFile(in, error))
        return cli::Fail(error);
    const std::vector<uint8_t> bytes = doc.SaveBytes();
    if (!output_file::WriteFile(out, bytes.data(), bytes.size(), error, true))
        return cli::Fail(error);
    return 0;
}

cli::CCommandRegistrar reg(
    140, "convert", "Load a capture file and save it again (version 2 becomes 3)",
    [](CLI::App& sub) -> cli::RunFunction {
        auto in = std::make_shared<std::string>();
        auto out = std::make_shared<std::string>();
        sub.add_option("input", *in, "capture file to read")->required();
        sub.add_option("output", *out, "capture file to write (- for standard output)")->required();
        return [in, out] { return RunConvert(*in, *out); };
    });

}  // namespace
