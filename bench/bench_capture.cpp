// Saving and loading a full capture (10000 packets).

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/packet/lon_packet.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void FillCapture(CKuvDoc& doc)
{
    for (size_t i = 0; i < CKuvDoc::kMaxPackets; ++i) {
        // time stamp, status, an acknowledged NV update of 14 frame bytes, flags
        std::vector<uint8_t> record = {0,
                                       0,
                                       0,
                                       0,
                                       static_cast<uint8_t>(i >> 8),
                                       static_cast<uint8_t>(i),
                                       0,
                                       0x01,
                                       0x09,
                                       0x02,
                                       0x81,
                                       0x05,
                                       0x2A,
                                       0x0F,
                                       0x80,
                                       0x40,
                                       0x07,
                                       static_cast<uint8_t>(i),
                                       0x1C,
                                       0x33,
                                       0x44,
                                       0x30};
        doc.GetPacketList().AddTail(
            CLON_Packet::FromSerialRecord(static_cast<int32_t>(i % 10000), record.data(), record.size(), 3125, 48));
    }
}

void BM_SaveCapture(benchmark::State& state)
{
    CAppContext context;
    CKuvDoc doc(context);
    FillCapture(doc);
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out = doc.SaveBytes();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["packets"] = static_cast<double>(doc.GetPacketList().GetCount());
}
BENCHMARK(BM_SaveCapture)->Unit(benchmark::kMillisecond);

void BM_LoadCapture(benchmark::State& state)
{
    CAppContext context;
    CKuvDoc doc(context);
    FillCapture(doc);
    const std::vector<uint8_t> bytes = doc.SaveBytes();
    for (auto _ : state) {
        CKuvDoc loaded(context);
        std::string error;
        if (!loaded.LoadBytes(bytes.data(), bytes.size(), error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded.GetPacketList().GetCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadCapture)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoadFile(benchmark::State& state)
{
    CAppContext context;
    CKuvDoc doc(context);
    FillCapture(doc);
    const std::string path = "/tmp/bench_capture_" + std::to_string(::getpid()) + ".kuv";
    for (auto _ : state) {
        std::string error;
        if (!doc.SaveFile(path, error))
            state.SkipWithError(error.c_str());
        CKuvDoc loaded(context);
        if (!loaded.LoadFile(path, error))
            state.SkipWithError(error.c_str());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveAndLoadFile)->Unit(benchmark::kMillisecond);

}  // namespace
