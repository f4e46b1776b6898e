// Decoding throughput: SetImage and the text forms over a mixed set of frames, and a whole
// capture loaded and shown with few or many domains.
#include "core/app/app_context.h"
#include "core/capture/capture_text.h"
#include "core/capture/kuv_doc.h"
#include "core/packet/lon_packet.h"
#include "core/packet/packet_formatter.h"
#include "core/packet/text_formatter.h"
#include "core/base/text_util.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// All address formats, domain lengths 0/1/3/6, every PDU format, NV and NM messages.
const char* const kFrames[] = {
    "00300080007F04123456789A9000010A04000401",             // broadcast APDU, service pin
    "02050185032A1480100866",                               // group UACKD_RPT NV update
    "00350185032A80100866",                                 // group APDU NV update
    "0109018701852A058020C801",                             // subnet/node ACKD NV update
    "0009018501872A25",                                     // ACK
    "0009010801850301 2A26",                                // group acknowledgement
    "41050185032A5601028010 0866",                          // REM/MSG
    "0019018901852A07C010",                                 // SPDU request, NV poll
    "011C01FB0004123456789A066D01000610",                   // Neuron ID, Read Memory
    "00180080 01FB262D00004A10044A2090 00010A04000401 04",  // response
    "000A01850187112233058020C801",                         // 3-byte domain
    "000B01850187112233445566058020C801",                   // 6-byte domain
    "002801850140112233445566778899AB",                     // AuthPDU
    "003C01FB0004123456789A70",                             // Neuron ID, Wink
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

// What "quintar show" does with a full capture: load it (each packet's domain goes into
// the domain list) and write the Save as Text form. The argument is the number of
// different 6-byte domains among the 10000 packets.
void BM_LoadAndShowDomains(benchmark::State& state)
{
    const auto domains = static_cast<uint32_t>(state.range(0));
    CAppContext context;
    CKuvDoc doc(context);
    for (uint32_t i = 0; i < CKuvDoc::kMaxPackets; ++i) {
        const uint32_t d = i % domains;
        // subnet/node addressed NV update in a 6-byte domain
        std::vector<uint8_t> image = {0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0x00,
                                      0x0B,
                                      0x01,
                                      0x85,
                                      0x01,
                                      0x87,
                                      0x5A,
                                      0,
                                      static_cast<uint8_t>(d >> 24),
                                      static_cast<uint8_t>(d >> 16),
                                      static_cast<uint8_t>(d >> 8),
                                      static_cast<uint8_t>(d),
                                      0x05,
                                      0x80,
                                      0x20,
                                      0xC8,
                                      0x01,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0x30};
        image[0] = static_cast<uint8_t>(image.size() >> 8);
        image[1] = static_cast<uint8_t>(image.size());
        auto packet = std::make_unique<CLON_Packet>();
        packet->SetImage(static_cast<int32_t>(i + 1), image);
        doc.GetPacketList().AddTail(std::move(packet));
    }
    const std::vector<uint8_t> bytes = doc.SaveBytes();
    for (auto _ : state) {
        CKuvDoc loaded(context);
        std::string error;
        if (!loaded.LoadBytes(bytes.data(), bytes.size(), error))
            state.SkipWithError(error.c_str());
        std::string text = CaptureSaveAsText(loaded, context.GetClock(), "\n");
        benchmark::DoNotOptimize(text);
        if (loaded.GetDomainList().GetCount() != static_cast<int>(domains) + 1)
            state.SkipWithError("unexpected domain count");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(CKuvDoc::kMaxPackets));
}
BENCHMARK(BM_LoadAndShowDomains)->Arg(2)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
