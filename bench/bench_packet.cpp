// Packets per second through SetImage and TextLine over a mixed set of frames.
#include "packet/lon_packet.h"
#include "packet/packet_formatter.h"
#include "packet/text_formatter.h"
#include "packet/text_util.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// All address formats, domain lengths 0/1/3/6, every PDU format, NV and NM messages.
const char* const kFrames[] = {
    "00300080007F04123456789A9000010A04000401",          // broadcast APDU, service pin
    "02050185032A1480100866",                            // group UACKD_RPT NV update
    "00350185032A80100866",                              // group APDU NV update
    "0109018701852A058020C801",                          // subnet/node ACKD NV update
    "0009018501872A25",                                  // ACK
    "0009010801850301 2A26",                             // group acknowledgement
    "41050185032A5601028010 0866",                       // REM/MSG
    "0019018901852A07C010",                              // SPDU request, NV poll
    "011C01FB0004123456789A066D01000610",                // Neuron ID, Read Memory
    "00180080 01FB262D00004A10044A2090 00010A04000401 04", // response
    "000A01850187112233058020C801",                      // 3-byte domain
    "000B01850187112233445566058020C801",                // 6-byte domain
    "002801850140112233445566778899AB",                  // AuthPDU
    "003C01FB0004123456789A70",                          // Neuron ID, Wink
};

std::vector<std::vector<uint8_t>> Images()
{
    std::vector<std::vector<uint8_t>> images;
    for (const char* frame : kFrames) {
        std::string hex;
        for (const char* c = frame; *c; ++c)
            if (*c != ' ')
                hex += *c;
        const std::vector<uint8_t> bytes = HexTextToBytes(hex);
        std::vector<uint8_t> image(bytes.size() + 12, 0);
        image[0] = static_cast<uint8_t>(image.size() >> 8);
        image[1] = static_cast<uint8_t>(image.size());
        std::copy(bytes.begin(), bytes.end(), image.begin() + 7);
        image.back() = 0x30;
        images.push_back(std::move(image));
    }
    return images;
}

void BM_SetImageTextLine(benchmark::State& state)
{
    const auto images = Images();
    CTextPacketFormatter formatter;
    int32_t number = 0;
    for (auto _ : state) {
        for (const auto& image : images) {
            CLON_Packet packet;
            packet.SetImage(++number, image);
            std::string line = formatter.TextLine(packet);
            benchmark::DoNotOptimize(line);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(images.size()));
}
BENCHMARK(BM_SetImageTextLine);

void BM_SetImageViewLines(benchmark::State& state)
{
    const auto images = Images();
    CTextPacketFormatter formatter;
    int32_t number = 0;
    for (auto _ : state) {
        for (const auto& image : images) {
            CLON_Packet packet;
            packet.SetImage(++number, image);
            formatter.WritePacket(packet, CTextPacketFormatter::kLineAddress | CTextPacketFormatter::kLineData |
                                              CTextPacketFormatter::kLineHex);
            std::string out = formatter.TakeOutput();
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(images.size()));
}
BENCHMARK(BM_SetImageViewLines);

}  // namespace
