// Traffic statistics of a 10000-packet capture: a full rebuild, and adding packets one
// by one as they arrive.
#include "core/base/my_list.h"
#include "core/packet/lon_packet.h"
#include "core/stats/traffic_stats.h"
#include "tests/core/interchange/lon_frames.h"

#include <benchmark/benchmark.h>

namespace {

CmyList<CLON_Packet>& Capture()
{
    static CmyList<CLON_Packet> list;
    if (list.IsEmpty()) {
        const auto& forms = lon_frames::AllForms();
        for (int i = 0; i < 10000; ++i) {
            const int ms = i * 37;  // about 27 packets per second over six minutes
            std::vector<uint8_t> frame = lon_frames::FrameBytes(forms[static_cast<size_t>(i) % forms.size()].hex);
            frame[3] = static_cast<uint8_t>(0x80 | (1 + i % 40));  // forty senders
            const uint8_t flags = i % 97 == 0 ? 0x02 : 0x20;       // the odd CRC error
            list.AddTail(lon_frames::MakePacket(frame, i % 10000, 9 + ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                                                ms % 1000, flags));
        }
    }
    return list;
}

void BM_StatsRebuild10000(benchmark::State& state)
{
    const CmyList<CLON_Packet>& list = Capture();
    CTrafficStats stats;
    for (auto _ : state) {
        stats.Rebuild(list);
        benchmark::DoNotOptimize(stats.GetPackets());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_StatsRebuild10000)->Unit(benchmark::kMillisecond);

void BM_StatsCsv10000(benchmark::State& state)
{
    CTrafficStats stats;
    stats.Rebuild(Capture());
    for (auto _ : state)
        benchmark::DoNotOptimize(stats.CsvText());
}
BENCHMARK(BM_StatsCsv10000)->Unit(benchmark::kMicrosecond);

}  // namespace
