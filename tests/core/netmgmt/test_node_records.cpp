#include "core/base/archive.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

// A node with every image byte set and two NV records.
void FillNode(CNeuron& node)
{
    std::iota(node.ReadOnlyImage().begin(), node.ReadOnlyImage().end(), 1);
    std::iota(node.DomainImage().begin(), node.DomainImage().end(), 40);
    node.DomainImage()[8] = 3;      // entry 0: 3-byte domain, subnet byte 46
    node.DomainImage()[23] = 0xFF;  // entry 1 not in use
    std::iota(node.SnvtHeaderImage().begin(), node.SnvtHeaderImage().end(), 80);
    std::iota(node.ConfigImage().begin(), node.ConfigImage().end(), 100);
    std::iota(node.AddressImage().begin(), node.AddressImage().end(), 130);
    node.SetUploadState(104);
    node.SetSelfDoc("&3.0@0Sensor");
    for (int i = 0; i < 2; ++i) {
        CNetVar* nv = node.GetOrCreateNetVar(i);
        const std::uint8_t cfg[3] = {static_cast<std::uint8_t>(0x40 + i), 0x12, 0x34};
        const std::uint8_t fixed[3] = {0x02, 0xAB, static_cast<std::uint8_t>(0xC0 + i)};
        const std::uint8_t desc[2] = {0x80, static_cast<std::uint8_t>(39 + i)};
        nv->SetConfiguration(cfg);
        nv->SetFixed(fixed);
        nv->SetDescriptor(desc);
        nv->SetArrayCount(i * 4);
        nv->SetSelfDoc(i ? "@0|2." : "");
    }
    node.GetNetVar(0)->SetName("nvoTemp");
}

TEST(NodeRecords, NeuronListRoundTripKeepsEveryField)
{
    CNeuronList nodes;
    auto node = std::make_unique<CNeuron>();
    FillNode(*node);
    nodes.Append(std::move(node));

    CArchive out;
    StoreNeuronList(out, nodes);
    const std::vector<std::uint8_t> bytes = out.Data();

    // count, new class "CNeuron", version, images, upload state as 16 bits
    ASSERT_GT(bytes.size(), 20u);
    const std::uint8_t head[] = {0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00, 'C',
                                 'N',  'e',  'u',  'r',  'o',  'n',  0x00, 0x00};
    EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
    const std::size_t stateAt = sizeof head + 36 + 30 + 17 + 25 + 80;
    EXPECT_EQ(bytes[stateAt], 104);
    EXPECT_EQ(bytes[stateAt + 1], 0);

    CArchive in(bytes.data(), bytes.size());
    CNeuronList loaded;
    CDomainList domains;
    ASSERT_TRUE(LoadNeuronList(in, loaded, &domains)) << in.GetError();
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(loaded.GetCount(), 1);
    const CNeuron& a = *nodes.GetAt(0);
    const CNeuron& b = *loaded.GetAt(0);
    EXPECT_EQ(b.GetOwner(), &loaded);
    EXPECT_EQ(a.ReadOnlyImage(), b.ReadOnlyImage());
    EXPECT_EQ(a.DomainImage(), b.DomainImage());
    EXPECT_EQ(a.SnvtHeaderImage(), b.SnvtHeaderImage());
    EXPECT_EQ(a.ConfigImage(), b.ConfigImage());
    EXPECT_EQ(a.AddressImage(), b.AddressImage());
    EXPECT_EQ(b.GetUploadState(), 104);
    EXPECT_EQ(b.GetSelfDoc(), a.GetSelfDoc());
    ASSERT_EQ(b.GetNetVarCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const CNetVar& x = *a.GetNetVar(i);
        const CNetVar& y = *b.GetNetVar(i);
        EXPECT_EQ(y.GetNode(), &b);
        EXPECT_EQ(y.GetName(), x.GetName());
        EXPECT_EQ(y.GetSelfDoc(), x.GetSelfDoc());
        EXPECT_EQ(y.GetArrayCount(), x.GetArrayCount());
        EXPECT_EQ(y.Configuration(), x.Configuration());
        EXPECT_EQ(y.Fixed(), x.Fixed());
        EXPECT_EQ(y.Descriptor(), x.Descriptor());
        EXPECT_EQ(y.GetIndex(), x.GetIndex());
    }
    EXPECT_EQ(b.GetNetVar(1)->GetName(), "< 1>");

    // The domain list is rebuilt from the loaded node's entries.
    ASSERT_EQ(domains.GetCount(), 2);
    EXPECT_EQ(domains.GetAt(1)->m_length, 3);
    EXPECT_TRUE(domains.GetAt(1)->HasSubnet(46));
}

TEST(NodeRecords, NetVarRecordBytes)
{
    CNeuron node;
    CNetVar* nv = node.GetOrCreateNetVar(300);
    const std::uint8_t fixed[3] = {0x04, 0x12, 0x34};
    nv->SetFixed(fixed);
    CArchive out;
    StoreNetVar(out, *nv);
    const std::vector<std::uint8_t> expected{0x00, 0x00, 5, '<',  '3',  '0',  '0', '>', 0,    0x00, 0x00,
                                             0,    0,    0, 0x04, 0x34, 0x12, 0,   0,   0x2C, 0x01};
    EXPECT_EQ(out.Data(), expected);
}

TEST(NodeRecords, TruncatedOrForeignInputFails)
{
    CNeuronList nodes;
    auto node = std::make_unique<CNeuron>();
    FillNode(*node);
    nodes.Append(std::move(node));
    CArchive out;
    StoreNeuronList(out, nodes);
    const std::vector<std::uint8_t> bytes = out.Data();

    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        CArchive in(bytes.data(), cut);
        CNeuronList loaded;
        EXPECT_FALSE(LoadNeuronList(in, loaded, nullptr)) << cut;
        EXPECT_TRUE(in.Failed());
    }

    // A count that cannot fit the bytes left.
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    CArchive in(huge, sizeof huge);
    CNeuronList loaded;
    EXPECT_FALSE(LoadNeuronList(in, loaded, nullptr));

    // A node list whose element is a CNetVar.
    CArchive wrong;
    wrong.WriteCount(1);
    wrong.WriteNewObject(kClassNetVar);
    CNetVar nv;
    StoreNetVar(wrong, nv);
    CArchive in2(wrong.Data().data(), wrong.Data().size());
    EXPECT_FALSE(LoadNeuronList(in2, loaded, nullptr));
}

}  // namespace
