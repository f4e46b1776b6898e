// quintar decode: frames given as hex, printed as the packet list shows them.
#include "cli/command.h"

#include "core/packet/lon_packet.h"
#include "core/packet/packet_formatter.h"
#include "core/packet/text_formatter.h"
#include "core/base/text_util.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Blanks between byte pairs are allowed ("01 09 05 82").
std::string StripBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t')
            out += c;
    return out;
}

std::string CheckFrameHex(const std::string& arg)
{
    const std::string hex = StripBlanks(arg);
    const size_t maxDigits = 2 * static_cast<size_t>(lon_image::kMaxFrameLength);
    if (!IsHexText(hex, maxDigits) || hex.size() % 2 != 0) {
        if (hex.size() > maxDigits)
            return "frame longer than " + std::to_string(lon_image::kMaxFrameLength) + " bytes";
        return "not a frame in hex (pairs of 0-9, A-F): " + arg;
    }
    return std::string();
}

// Image of a good frame: time 0:00:00.000, no marks, no trailing bytes, flags with the
// neutral line quality code 2 (shown as blanks).
std::vector<uint8_t> FrameImage(const std::vector<uint8_t>& frame)
{
    const size_t length = frame.size() + lon_image::kOverhead;
    std::vector<uint8_t> image(length, 0);
    image[0] = static_cast<uint8_t>(length >> 8);
    image[1] = static_cast<uint8_t>(length);
    std::copy(frame.begin(), frame.end(), image.begin() + lon_image::kFrameStart);
    image[length - 1] = 0x20;
    return image;
}

struct SDecodeOptions {
    std::string format = "view";
    std::string lines = "ad";
    std::vector<std::string> frames;
};

int RunDecode(const SDecodeOptions& options)
{
    int lineTypes = 0;
    for (char c : options.lines) {
        if (c == 'a')
            lineTypes |= CTextPacketFormatter::kLineAddress;
        else if (c == 'd')
            lineTypes |= CTextPacketFormatter::kLineData;
        else if (c == 'h')
            lineTypes |= CTextPacketFormatter::kLineHex;
    }

    CTextPacketFormatter formatter({}, "\n");
    int32_t number = 1;
    for (const std::string& arg : options.frames) {
        const std::vector<uint8_t> image = FrameImage(HexTextToBytes(StripBlanks(arg)));
        CLON_Packet packet;
        if (!packet.SetImage(number, image))
            return cli::Fail("frame not accepted: " + arg);
        if (options.format == "text")
            std::cout << formatter.TextLine(packet);
        else {
            formatter.WritePacket(packet, lineTypes);
            std::cout << formatter.TakeOutput();
        }
        ++number;
    }
    std::cout.flush();
    return 0;
}

cli::CCommandRegistrar reg(
    100, "decode", "Decode LonTalk frames given in hex (layer-2 header onward)", [](CLI::App& sub) -> cli::RunFunction {
        auto options = std::make_shared<SDecodeOptions>();
        sub.add_option("--format", options->format, "text: tab-separated line; view: packet list form")
            ->check(CLI::IsMember({"text", "view"}))
            ->capture_default_str();
        sub.add_option("--lines", options->lines, "line types of the view form: a address, d data, h hex")
            ->check(CLI::Validator(
                [](std::string& value) -> std::string {
                    if (value.empty() || value.find_first_not_of("adh") != std::string::npos)
                        return "line types are letters of adh";
                    return std::string();
                },
                "[adh]+"))
            ->capture_default_str();
        sub.add_option("HEX", options->frames, "one frame per argument, in hex")
            ->required()
            ->check(CLI::Validator([](std::string& value) { return CheckFrameHex(value); }, "HEX"));
        return [options] { return RunDecode(*options); };
    });

}  // namespace
