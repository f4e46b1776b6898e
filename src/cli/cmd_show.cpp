// quintar show: the packets of a capture file as text.
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/capture/capture_text.h"
#include "core/capture/kuv_doc.h"
#include "core/packet/text_formatter.h"

#include <iostream>

namespace {

struct SShowOptions {
    std::string file;
    std::string format = "text";
    std::string lines = "ad";
    std::string nodes;
};

int RunShow(const SShowOptions& options)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    if (!doc.LoadFile(options.file, error) || (!options.nodes.empty() && !doc.UseNodesOfFile(options.nodes, error)))
        return cli::Fail(error);
    if (options.format == "text") {
        std::cout << CaptureSaveAsText(doc, context.GetClock(), "\n");
    } else {
        int lineTypes = 0;
        for (char c : options.lines)
            lineTypes |= c == 'a'   ? CTextPacketFormatter::kLineAddress
                         : c == 'd' ? CTextPacketFormatter::kLineData
                                    : CTextPacketFormatter::kLineHex;
        std::cout << CapturePrintText(doc, lineTypes, "\n");
    }
    std::cout.flush();
    return std::cout.good() ? 0 : cli::Fail("writing the output failed");
}

cli::CCommandRegistrar reg(130, "show", "Print the packets of a capture file", [](CLI::App& sub) -> cli::RunFunction {
    auto o = std::make_shared<SShowOptions>();
    sub.add_option("file", o->file, "capture file (.kuv)")->required();
    sub.add_option("--format", o->format, "text: the Save as Text form; view: the packet list's lines")
        ->check(CLI::IsMember({"text", "view"}));
    sub.add_option("--lines", o->lines, "line types of the view form: a address, d data, h hex")
        ->check([](const std::string& v) {
            return v.find_first_not_of("adh") == std::string::npos ? std::string()
                                                                   : std::string("only the letters a, d and h");
        });
    cli::AddNodesOption(sub, o->nodes);
    return [o] { return RunShow(*o); };
});

}  // namespace
