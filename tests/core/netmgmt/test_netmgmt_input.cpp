// Outside input that lies: random network messages from the link and damaged node
// records never read or write past a buffer (run under the sanitizers in CI).
#include "tests/core/netmgmt/fake_link.h"

#include "core/app/app_context.h"
#include "core/base/archive.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_records.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(NetMgmtInput, RandomMessagesFromTheLink)
{
    CTestClock clock;
    CFakeLink link(clock);
    CTransactionTimers timers;
    CNetMgmt nm(&link, timers);
    CNeuron node;
    std::mt19937 random(1234);
    auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    link.m_responder = [&](const Bytes& sent) {
        std::vector<Bytes> out;
        const int count = static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            Bytes m(random() % 300);
            for (auto& b : m)
                b = byte();
            // Now and then a plausible header, so that the matching paths run too.
            if (m.size() > 17 && random() % 2) {
                m[2] = sent[2];
                m[3] = static_cast<std::uint8_t>(random() % 2 ? 0x01 : 0x10);
                m[16] = static_cast<std::uint8_t>(CNetMgmt::ExpectedResponseCode(sent[16]));
            }
            out.push_back(std::move(m));
        }
        out.push_back(CompletionMessage(sent[2] & 0x0F, 1 + static_cast<int>(random() % 2)));
        return out;
    };
    std::uint8_t memory[100];
    std::uint8_t buffer[64];
    for (int i = 0; i < 1500; ++i) {
        link.m_queue.clear();
        const CNeuron* target = i % 3 ? &node : nullptr;
        buffer[0] = 0x51;
        EXPECT_LE(nm.NmRequest(target, buffer, 1, sizeof buffer), static_cast<int>(sizeof buffer));
        nm.NmReadMemory(target, 1, 0, static_cast<int>(random() % sizeof memory), memory);
        nm.NmReadSelfId(target, 0xFFFF, 0, 40, memory);
        nm.NmFetchNv(&node, static_cast<int>(random() % 400), buffer, static_cast<int>(1 + random() % sizeof buffer));
        EXPECT_LE(nm.ResponseDataLength() + CNetMgmt::kHeaderSize, CNetMgmt::kInSize);
    }
}

TEST(NetMgmtInput, DamagedNodeRecords)
{
    CNeuronList nodes;
    for (std::uint8_t k = 1; k <= 3; ++k) {
        const std::uint8_t identity[14] = {1, 2, 3, 4, 5, k, 'P'};
        nodes.AddNeuron(identity);
        CNeuron& node = *nodes.GetAt(nodes.GetCount() - 1);
        node.SetSelfDoc(std::string(k * 20, 'd'));
        for (int i = 0; i < k; ++i)
            node.GetOrCreateNetVar(i)->SetSelfDoc("@0|1.");
    }
    CArchive out;
    StoreNeuronList(out, nodes);
    const std::vector<std::uint8_t> good = out.Data();

    std::mt19937 random(99);
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> bytes = good;
        const int damage = 1 + static_cast<int>(random() % 4);
        for (int d = 0; d < damage; ++d)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        bytes.resize(bytes.size() - random() % 8);
        CArchive in(bytes.data(), bytes.size());
        CNeuronList loaded;
        CDomainList domains;
        if (LoadNeuronList(in, loaded, &domains)) {
            for (int n = 0; n < loaded.GetCount(); ++n) {
                const CNeuron& node = *loaded.GetAt(n);
                EXPECT_EQ(node.GetOwner(), &loaded);
                node.GetDisplayName();
                node.GetDomainIdText(0);
                node.GetDomainIdText(1);
            }
        } else {
            EXPECT_TRUE(in.Failed());
        }
    }
}

}  // namespace
