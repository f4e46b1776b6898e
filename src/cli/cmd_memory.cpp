// quintar memory: reads or writes memory of a node (or of the analyzer's own node).
#include "cli/cli_link.h"
#include "cli/cli_target.h"
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/base/text_util.h"
#include "core/report/report_log.h"

#include <iostream>
#include <memory>

namespace {

constexpr int kMaxRead = 256;
constexpr int kMaxWrite = 32;

struct SMemoryOptions {
    cli::CLinkOptions link;
    std::string neuronId;
    int mode = 0;
    std::string address;
    int read = 0;
    std::string write;
};

// 1 to 4 hexadecimal digits, optionally after 0x; -1 for anything else.
int ParseAddress(std::string text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = text.substr(2);
    if (text.empty() || !IsHexText(text, 4))
        return -1;
    text.insert(0, 4 - text.size(), '0');
    std::uint8_t a[2] = {};
    HexTextToBytes(text, a, 2);
    return (a[0] << 8) | a[1];
}

bool IsWriteData(const std::string& text)
{
    return !text.empty() && text.size() % 2 == 0 && IsHexText(text, 2 * kMaxWrite);
}

int RunMemory(const SMemoryOptions& options)
{
    const bool local = options.neuronId == "local";
    std::array<std::uint8_t, 6> id{};
    if (!local)
        cli::ParseNeuronId(options.neuronId, id);
    const int start = ParseAddress(options.address);
    std::vector<std::uint8_t> data;
    if (!options.write.empty())
        data = HexTextToBytes(options.write);

    auto context = cli::MakeContext();
    context->SetReportLog(std::make_shared<CReportLog>());
    std::string identification, error;
    if (!cli::ConnectAnalyzer(*context, options.link, identification, error))
        return cli::Fail(error);
    CKuvDoc doc(*context);
    doc.OnNewDocument();
    CNeuron* node = nullptr;
    if (!local && !(node = cli::AddTargetNode(doc, id)))
        return cli::Fail("cannot make a node record");

    CNetMgmt nm(*context);
    if (!data.empty()) {
        if (!nm.NmWriteMemory(node, options.mode, start, static_cast<int>(data.size()), data.data(), 1))
            return cli::Fail("Write Memory failed");
        return 0;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(options.read), 0);
    if (!nm.NmReadMemory(node, options.mode, start, options.read, bytes.data()))
        return cli::Fail("Read Memory failed");
    std::cout << HexString(bytes.data(), options.read) << '\n';
    return 0;
}

cli::CCommandRegistrar reg(540, "memory", "Read or write memory of a node", [](CLI::App& sub) -> cli::RunFunction {
    auto options = std::make_shared<SMemoryOptions>();
    cli::AddLinkOptions(sub, options->link);
    sub.add_option("neuron-id", options->neuronId,
                   "Neuron ID of the node (12 hexadecimal digits), or local for the analyzer's own node")
        ->required()
        ->check(cli::NeuronIdCheck(true));
    sub.add_option("--mode", options->mode,
                   "0 absolute address, 1 relative to the read-only data, 2 relative to the configuration")
        ->check(CLI::Range(0, 2));
    sub.add_option("--address", options->address, "start address, hexadecimal (F1FE or 0xF1FE)")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseAddress(text) >= 0 ? std::string() : "'" + text + "' is not 1 to 4 hexadecimal digits";
            },
            "HEX"));
    auto* read =
        sub.add_option("--read", options->read, "number of bytes to read (1 to 256)")->check(CLI::Range(1, kMaxRead));
    auto* write = sub.add_option("--write", options->write, "bytes to write as hexadecimal digits (up to 32 bytes)")
                      ->check(CLI::Validator(
                          [](std::string& text) {
                              return IsWriteData(text)
                                         ? std::string()
                                         : "'" + text + "' is not 1 to 32 bytes as hexadecimal digits, two per byte";
                          },
                          "HEX"));
    read->excludes(write);
    sub.callback([read, write] {
        if (read->count() == 0 && write->count() == 0)
            throw CLI::RequiredError("--read or --write");
    });
    sub.footer("--read prints the bytes as hexadecimal digits; --write prints nothing on success.");
    return [options] { return RunMemory(*options); };
});

}  // namespace
