// Hostile capture files: every truncation and a sweep of lying words, counts, string
// lengths, class descriptions and object references over a file that holds nodes,
// filters, a filter group and packets. Each load must fail cleanly (or succeed for a
// harmless change), keep the open document, and never allocate in proportion to a
// lying count. This program replaces the global operator new to watch allocations, so
// it holds nothing else.

#include "tests/core/capture/script_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filter_set.h"
#include "core/filters/lon_filter.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_watch{false};
std::atomic<size_t> g_peak{0};
std::atomic<size_t> g_total{0};

void* Allocate(size_t size)
{
    if (g_watch.load(std::memory_order_relaxed)) {
        g_total.fetch_add(size, std::memory_order_relaxed);
        size_t peak = g_peak.load(std::memory_order_relaxed);
        while (size > peak && !g_peak.compare_exchange_weak(peak, size, std::memory_order_relaxed)) {}
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size)
{
    return Allocate(size);
}
void* operator new[](size_t size)
{
    return Allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

using Bytes = std::vector<uint8_t>;

class HostileFiles : public ::testing::Test {
protected:
    HostileFiles() : context(std::make_shared<CMemoryProfile>(), std::make_shared<CTestClock>()) {}

    // A document with a node (with NVs and self-documentation), three filters, a
    // group naming them, and five packets; saved by the core itself.
    Bytes BuildFile()
    {
        auto l = std::make_unique<CScriptLink>(context.GetClock());
        for (size_t i = 0; i < 5; ++i)
            l->records.push_back(SerialRecord(65104 * (i + 3), static_cast<uint8_t>(i & 7),
                                              BroadcastFrame(static_cast<uint8_t>(0x70 + i)), 0x30));
        l->SetWaiting(5);
        context.SetLink(std::move(l));
        CKuvDoc doc(context);
        doc.OnNewDocument();
        doc.SetRecordingStartTime(0x5A5A1234);
        EXPECT_EQ(doc.FetchPackets(5), 5u);
        {
            auto node = std::make_unique<CNeuron>();
            std::iota(node->ReadOnlyImage().begin(), node->ReadOnlyImage().end(), static_cast<uint8_t>(1));
            node->SetSelfDoc("&3.0@0Sensor");
            for (int i = 0; i < 3; ++i) {
                CNetVar* nv = node->GetOrCreateNetVar(i);
                nv->SetArrayCount(i);
                nv->SetSelfDoc(i == 1 ? "@0|2." : "");
            }
            node->GetNetVar(0)->SetName("nvoTemp");
            doc.GetNodeList().Append(std::move(node));
        }
        CFilterSet& set = doc.GetFilterSet();
        std::vector<CLON_Filter*> filters;
        for (const char* name : {"alpha", "beta", "a filter with a longer name"}) {
            auto f = std::make_unique<CLON_Filter>(nullptr, CLON_Filter::kAddressFilter);
            f->m_name = name;
            filters.push_back(set.AddFilter(std::move(f)));
        }
        set.AddGroupEntry(nullptr, filters[0]);
        set.AddGroupEntry(nullptr, filters[2]);
        set.AddGroupEntry(nullptr, filters[0]);
        EXPECT_EQ(doc.GetNodeList().GetCount(), 1);
        return doc.SaveBytes();
    }

    struct SLoad {
        bool ok;
        std::string error;
        size_t peak;
        size_t total;
    };

    SLoad Load(CKuvDoc& doc, const Bytes& bytes)
    {
        SLoad r{};
        g_peak = 0;
        g_total = 0;
        g_watch = true;
        r.ok = doc.LoadBytes(bytes.data(), bytes.size(), r.error);
        g_watch = false;
        r.peak = g_peak;
        r.total = g_total;
        return r;
    }

    CAppContext context;
};

TEST_F(HostileFiles, TheFileHoldsEveryListAndRoundTrips)
{
    const Bytes good = BuildFile();
    // header flags: nodes, filters, group, packets present
    for (size_t at : {6, 8, 10, 12})
        EXPECT_EQ(good[at], 1) << at;
    CKuvDoc doc(context);
    const SLoad r = Load(doc, good);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_GT(r.peak, 0u);  // the allocation watch is in place
    EXPECT_EQ(doc.GetNodeList().GetCount(), 1);
    EXPECT_EQ(doc.GetPacketList().GetCount(), 5u);
    EXPECT_EQ(doc.GetFilterSet().Group().GetCount(), 3u);
    EXPECT_EQ(doc.SaveBytes(), good);
}

// A failed load names its reason: a fault in the structure, or leading bytes that are not
// a capture file's (an empty file, another version).
bool IsLoadFailure(const std::string& error)
{
    for (const char* prefix : {"file format error: ", "not a capture file (", "capture file version "})
        if (error.rfind(prefix, 0) == 0 && error.size() > std::strlen(prefix))
            return true;
    return false;
}

TEST_F(HostileFiles, EveryTruncationFailsAndKeepsTheOpenDocument)
{
    const Bytes good = BuildFile();
    CKuvDoc open(context);
    std::string error;
    ASSERT_TRUE(open.LoadBytes(good.data(), good.size(), error)) << error;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
        const SLoad r = Load(open, part);
        ASSERT_FALSE(r.ok) << "cut at " << cut;
        EXPECT_TRUE(IsLoadFailure(r.error)) << cut << ": " << r.error;
        EXPECT_LE(r.peak, 4096 + 2 * good.size()) << "cut at " << cut;
    }
    EXPECT_EQ(open.SaveBytes(), good);
}

// Overwrites a word (and, for the long forms, the dword after it) at every offset with
// values that lie: huge counts and string lengths, new-class tags, references to class
// numbers and objects not yet read, the big-object tag. No load may crash, succeed with
// a document that does not save again, or allocate beyond a bound set by the file size.
TEST_F(HostileFiles, LyingWordsAtEveryOffset)
{
    const Bytes good = BuildFile();
    CKuvDoc open(context);
    std::string error;
    ASSERT_TRUE(open.LoadBytes(good.data(), good.size(), error)) << error;

    struct SPatch {
        const char* what;
        Bytes bytes;
    };
    const std::vector<SPatch> patches = {
        {"long count", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"long string", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"new class, long name", {0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF}},
        {"class tag not yet read", {0xFE, 0xFF}},
        {"reference to an object", {0x02, 0x00}},
        {"big tag, far class", {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"null reference", {0x00, 0x00}},
    };
    // Every offset up to the end of the first packet record and the trailer; later
    // packets repeat the first one's layout.
    const std::string packetClass = "CLON_Packet";
    const auto name = std::search(good.begin(), good.end(), packetClass.begin(), packetClass.end());
    ASSERT_NE(name, good.end());
    const size_t firstPacketEnd = static_cast<size_t>(name - good.begin()) + packetClass.size() + 40;
    auto interesting = [&](size_t at) { return at < firstPacketEnd || at + 16 >= good.size(); };
    const size_t bound = 4096 + 2 * good.size();
    for (const SPatch& patch : patches) {
        size_t failures = 0;
        for (size_t at = 0; at + patch.bytes.size() <= good.size(); ++at) {
            if (!interesting(at))
                continue;
            Bytes bad = good;
            std::memcpy(bad.data() + at, patch.bytes.data(), patch.bytes.size());
            const SLoad r = Load(open, bad);
            EXPECT_LE(r.peak, bound) << patch.what << " at " << at;
            EXPECT_LE(r.total, 64 * good.size() + (1u << 20)) << patch.what << " at " << at;
            if (r.ok) {
                // a harmless change: what was taken saves and loads again unchanged
                const Bytes again = open.SaveBytes();
                const SLoad re = Load(open, again);
                EXPECT_TRUE(re.ok) << patch.what << " at " << at << ": " << re.error;
                EXPECT_EQ(open.SaveBytes(), again) << patch.what << " at " << at;
                const SLoad back = Load(open, good);
                ASSERT_TRUE(back.ok) << back.error;
            } else {
                ++failures;
                EXPECT_TRUE(IsLoadFailure(r.error)) << patch.what << " at " << at << ": " << r.error;
            }
        }
        EXPECT_GT(failures, 0u) << patch.what;
    }
    EXPECT_EQ(open.SaveBytes(), good);
}

TEST_F(HostileFiles, NamedHeaderFaults)
{
    const Bytes good = BuildFile();
    // the node list starts after the 20-byte header: count, then "CNeuron" as a new class
    ASSERT_EQ(good[22], 0xFF);
    ASSERT_EQ(good[23], 0xFF);
    ASSERT_EQ(std::string(good.begin() + 28, good.begin() + 35), "CNeuron");
    CKuvDoc open(context);

    struct SCase {
        const char* what;
        size_t at;
        Bytes bytes;
        const char* reason;
    };
    const std::vector<SCase> cases = {
        {"class name of another kind", 28, {'C', 'N', 'e', 't', 'V', 'a', 'r'}, "expected a CNeuron"},
        {"unknown class name", 28, {'C', 'X'}, "unknown class"},
        {"schema 9", 24, {0x09, 0x00}, "schema 9"},
        {"class name length 0", 26, {0x00, 0x00}, "class name length"},
        {"class name beyond the file", 26, {0x40, 0x00}, "CNeuron"},
        {"node count beyond the file", 20, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}, "exceeds the bytes left"},
        {"back reference for a node", 22, {0x01, 0x00}, "earlier object"},
        {"class not yet read", 22, {0x09, 0x80}, "undefined class number"},
    };
    for (const SCase& c : cases) {
        Bytes bad = good;
        if (std::string(c.what) == "node count beyond the file") {
            bad.erase(bad.begin() + 20, bad.begin() + 22);
            bad.insert(bad.begin() + 20, c.bytes.begin(), c.bytes.end());
        } else {
            std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
        }
        const SLoad r = Load(open, bad);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
        EXPECT_LE(r.peak, 4096 + 2 * good.size()) << c.what;
    }
}

}  // namespace
