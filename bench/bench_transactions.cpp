// Transaction tracking of a 10000-packet capture of acknowledged, group, repeated and
// request traffic from forty senders with retries and the odd CRC error: tracking every
// packet, and the rows of every transaction as both front ends show them.
#include "core/base/my_list.h"
#include "core/packet/lon_packet.h"
#include "tests/core/interchange/lon_frames.h"
#include "core/transactions/transaction_texts.h"
#include "core/transactions/transaction_tracker.h"

#include <benchmark/benchmark.h>

namespace {

using Bytes = std::vector<uint8_t>;

CmyList<CLON_Packet>& Capture()
{
    static CmyList<CLON_Packet> list;
    if (!list.IsEmpty())
        return list;
    int32_t number = 0;
    int ms = 0;
    const auto add = [&](const Bytes& frame, uint8_t flags = 0x20) {
        if (number >= 10000)
            return;
        ms += 37;  // about 27 packets per second over six minutes
        list.AddTail(lon_frames::MakePacket(frame, number++ % 10000, 9 + ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                                            ms % 1000, flags));
    };
    for (int i = 0; number < 10000; ++i) {
        const uint8_t s = static_cast<uint8_t>(1 + i % 40);
        const uint8_t d = static_cast<uint8_t>(1 + (i + 7) % 40);
        const uint8_t tid = static_cast<uint8_t>(1 + i % 15);
        const Bytes ackd = {
            0x01, 0x09, 0x01, static_cast<uint8_t>(0x80 | s), 0x01, static_cast<uint8_t>(0x80 | d), 0x2A, tid, 0x85,
            0x02, 0x08, 0x34};
        const Bytes ack = {0x00, 0x09,
                           0x01, static_cast<uint8_t>(0x80 | d),
                           0x01, static_cast<uint8_t>(0x80 | s),
                           0x2A, static_cast<uint8_t>(0x20 | tid)};
        switch (i % 5) {
        case 0:  // acknowledged, answered
            add(ackd);
            add(ack);
            break;
        case 1:  // acknowledged, answered after a retry, with a CRC error between
            add(ackd);
            add({0x00, 0x09, 0x01}, 0x02);
            add(ackd);
            add(ack);
            break;
        case 2: {  // group of three members
            add({0x03, 0x05, 0x01, static_cast<uint8_t>(0x80 | s), 0x07, 0x2A, tid, 0x85, 0x02, 0x08, 0x34});
            for (uint8_t m = 0; m < 3; ++m)
                add({0x00, 0x09, 0x01, static_cast<uint8_t>(10 + m), 0x01, static_cast<uint8_t>(0x80 | s), 0x07, m,
                     0x2A, static_cast<uint8_t>(0x20 | tid)});
            break;
        }
        case 3:  // repeated, three copies
            for (int c = 0; c < 3; ++c)
                add({static_cast<uint8_t>(c == 0 ? 2 : 0), 0x05, 0x01, static_cast<uint8_t>(0x80 | s), 0x08, 0x2A,
                     static_cast<uint8_t>(0x10 | tid), 0x85, 0x03, 0x01});
            break;
        default:  // request and response
            add({0x01, 0x19, 0x01, static_cast<uint8_t>(0x80 | s), 0x01, static_cast<uint8_t>(0x80 | d), 0x2A, tid,
                 0x73, 0x02});
            add({0x00, 0x19, 0x01, static_cast<uint8_t>(0x80 | d), 0x01, static_cast<uint8_t>(0x80 | s), 0x2A,
                 static_cast<uint8_t>(0x20 | tid), 0x33, 0x02, 0x01, 0x02});
            break;
        }
    }
    return list;
}

void BM_TrackTransactions10000(benchmark::State& state)
{
    const CmyList<CLON_Packet>& list = Capture();
    CTransactionTracker tracker;
    for (auto _ : state) {
        tracker.Rebuild(list);
        benchmark::DoNotOptimize(tracker.GetTransactions().size());
    }
    state.counters["transactions"] = static_cast<double>(tracker.GetTransactions().size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_TrackTransactions10000)->Unit(benchmark::kMillisecond);

void BM_TransactionRows10000(benchmark::State& state)
{
    CTransactionTracker tracker;
    tracker.Rebuild(Capture());
    const CTransactionTexts texts(tracker);
    for (auto _ : state)
        for (const STransaction& t : tracker.GetTransactions())
            benchmark::DoNotOptimize(texts.Row(t));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tracker.GetTransactions().size()));
}
BENCHMARK(BM_TransactionRows10000)->Unit(benchmark::kMillisecond);

}  // namespace
