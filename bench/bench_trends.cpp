// NV trends of a 10000-packet capture whose updates the node database names: the store
// built from the whole list, one new packet added as it arrives, and the slices of one
// variable over the capture.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/packet/lon_packet.h"
#include "core/trends/nv_trend.h"
#include "core/trends/trend_text.h"
#include "tests/core/interchange/lon_frames.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

// Twenty sensors 1/1..1/20, each with a temperature (SNVT_temp_p) and a switch
// (SNVT_switch) output; every packet an update of one of them, 37 ms apart.
struct SCapture {
    CAppContext context;
    CKuvDoc doc{context};
    CmyList<CLON_Packet> list;

    SCapture()
    {
        for (int n = 1; n <= 20; ++n) {
            uint8_t identity[14] = {0x04, 0, 0, 0, 0, static_cast<uint8_t>(n), 'S', 'E', 'N', 'S'};
            doc.GetNodeList().AddNeuron(identity);
            CNeuron& node = *doc.GetNodeList().GetAt(n - 1);
            uint8_t* d = node.DomainEntry(0);
            d[0] = 0x2A;
            d[6] = 1;
            d[7] = static_cast<uint8_t>(0x80 | n);
            d[8] = 1;
            for (int i = 0; i < 2; ++i) {
                CNetVar* nv = node.GetOrCreateNetVar(i);
                nv->SetName(i == 0 ? "nvoTemp" : "nvoSwitch");
                const int selector = n * 2 + i;
                const uint8_t config[3] = {static_cast<uint8_t>(0x40 | (selector >> 8)), static_cast<uint8_t>(selector),
                                           0};
                nv->SetConfiguration(config);
                const uint8_t fixed[3] = {2, 0, 0};
                nv->SetFixed(fixed);
                const uint8_t descriptor[2] = {0, static_cast<uint8_t>(i == 0 ? 105 : 95)};
                nv->SetDescriptor(descriptor);
            }
        }
        for (int i = 0; i < 10000; ++i) {
            const int n = 1 + i % 20;
            const int selector = n * 2 + (i / 20) % 2;
            const int value = 2000 + (i * 7) % 300;
            char hex[64];
            std::snprintf(hex, sizeof hex, "00 31 01 %02X 00 2A 80 %02X %02X %02X", 0x80 | n, selector, value >> 8,
                          value & 0xFF);
            const int ms = i * 37;
            list.AddTail(lon_frames::MakePacket(lon_frames::FrameBytes(hex), i, 9 + ms / 3600000, ms / 60000 % 60,
                                                ms / 1000 % 60, ms % 1000));
        }
    }
};

SCapture& Capture()
{
    static SCapture capture;
    return capture;
}

void BM_TrendRebuild10000(benchmark::State& state)
{
    SCapture& c = Capture();
    CTrendStore store(c.doc.GetPacketLookups());
    for (auto _ : state) {
        store.Rebuild(c.list);
        benchmark::DoNotOptimize(store.GetSampleCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_TrendRebuild10000)->Unit(benchmark::kMillisecond);

void BM_TrendAddPacket(benchmark::State& state)
{
    SCapture& c = Capture();
    CTrendStore store(c.doc.GetPacketLookups());
    size_t i = 0;
    for (auto _ : state) {
        store.AddPacket(*c.list.GetAt(i));
        if (++i == c.list.GetCount()) {
            state.PauseTiming();
            store.Clear();
            i = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TrendAddPacket)->Unit(benchmark::kMicrosecond);

void BM_TrendSlicesCsv10000(benchmark::State& state)
{
    SCapture& c = Capture();
    CTrendStore store(c.doc.GetPacketLookups());
    store.Rebuild(c.list);
    const std::vector<const CTrendVariable*> one = {store.GetVariables().front().get()};
    for (auto _ : state)
        benchmark::DoNotOptimize(TrendSlicesText(one, 10000, true));
}
BENCHMARK(BM_TrendSlicesCsv10000)->Unit(benchmark::kMicrosecond);

}  // namespace
