// NV browser and technical information operations.
#include "tests/core/netmgmt/nm_responder.h"

#include "core/app/app_context.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/nv_ops.h"
#include "core/netmgmt/snvt_format.h"
#include "core/netmgmt/tech_info.h"

#include <gtest/gtest.h>

namespace {

constexpr int kCountType = 8;  // SNVT_count, 2 bytes

class NvOpsTest : public ::testing::Test {
protected:
    NvOpsTest() : link(clock), nm(&link, timers)
    {
        std::uint8_t identity[14] = {0x04, 1, 2, 3, 4, 5};
        node.SetIdentity(identity);
        node.ReadOnlyImage()[11] = 0x00;  // p_snvt 0x5200
        node.ReadOnlyImage()[12] = 0x52;
        nv = node.GetOrCreateNetVar(0);
        nv->SetName("nviCount");
        SetNv(false, 0x0123, 0x5010);
    }

    void SetNv(bool output, int selector, int address)
    {
        const std::uint8_t config[3] = {static_cast<std::uint8_t>((output ? 0x40 : 0) | (selector >> 8)),
                                        static_cast<std::uint8_t>(selector), 0x02};
        nv->SetConfiguration(config);
        const std::uint8_t fixed[3] = {2, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
        nv->SetFixed(fixed);
        const std::uint8_t descriptor[2] = {0, kCountType};
        nv->SetDescriptor(descriptor);
    }

    // NV fetches answer index then value 12 34; everything else an empty success.
    void AnswerFetch()
    {
        AnswerRequests(link, [](const Bytes& d) -> std::optional<Bytes> {
            if (d[0] == 0x73)
                return Bytes{d[1], 0x12, 0x34};
            return Bytes{};
        });
    }

    CTestClock clock;
    CFakeLink link;
    CTransactionTimers timers;
    CNetMgmt nm;
    CNeuron node;
    CNetVar* nv = nullptr;
    CSNVTioFmt fmt;
};

TEST_F(NvOpsTest, SetInputSendsTheUpdate)
{
    AnswerFetch();
    EXPECT_EQ(SetNvValue(nm, *nv, fmt, "4660"), ENvSetResult::Sent);
    ASSERT_EQ(link.m_sent.size(), 1u);
    EXPECT_EQ(RequestData(link.m_sent[0]), (Bytes{0x81, 0x23, 0x12, 0x34}));
    EXPECT_EQ((link.m_sent[0][2] >> 5) & 3, CNetMgmt::kServiceUnacked);

    EXPECT_EQ(SetNvValue(nm, *nv, fmt, "not a number"), ENvSetResult::ParseFailed);
    EXPECT_EQ(link.m_sent.size(), 1u);
    link.m_responder = nullptr;
    EXPECT_EQ(SetNvValue(nm, *nv, fmt, "1"), ENvSetResult::SendFailed);
}

TEST_F(NvOpsTest, SetOutputWritesItsValueOrNothingOnAHost)
{
    AnswerFetch();
    SetNv(true, 0x0010, 0xE802);
    EXPECT_EQ(SetNvValue(nm, *nv, fmt, "4660"), ENvSetResult::Sent);
    ASSERT_EQ(link.m_sent.size(), 1u);
    EXPECT_EQ(RequestData(link.m_sent[0]), (Bytes{0x6E, 0x00, 0xE8, 0x02, 0x02, 0x01, 0x12, 0x34}));

    node.ReadOnlyImage()[11] = node.ReadOnlyImage()[12] = 0xFF;  // host-based
    EXPECT_EQ(SetNvValue(nm, *nv, fmt, "4660"), ENvSetResult::NotWritable);
    EXPECT_EQ(link.m_sent.size(), 1u);
    const CNvView view = SelectNv(nm, *nv, fmt);
    EXPECT_TRUE(view.polled);
    EXPECT_EQ(view.value, "4660");
    EXPECT_FALSE(view.editEnabled);
    EXPECT_FALSE(view.setEnabled);
}

TEST_F(NvOpsTest, SelectionPollsAndEnablesSet)
{
    AnswerFetch();
    CNvView view = SelectNv(nm, *nv, fmt);
    EXPECT_EQ(view.direction, "Input");
    EXPECT_EQ(view.length, "2");
    EXPECT_EQ(view.type, "SNVT_count");
    EXPECT_EQ(view.selfDoc, "nviCount");
    EXPECT_EQ(view.value, "4660");
    EXPECT_EQ(view.hex, "1234");
    EXPECT_TRUE(view.editEnabled);
    EXPECT_TRUE(view.setEnabled);
    EXPECT_EQ(view.group, "");

    // Poll-Error disables Set until a later poll succeeds.
    link.m_responder = nullptr;
    view = SelectNv(nm, *nv, fmt);
    EXPECT_EQ(view.value, "Poll-Error");
    EXPECT_EQ(view.hex, "");
    EXPECT_FALSE(view.setEnabled);
    EXPECT_TRUE(view.beep);
    AnswerFetch();
    EXPECT_TRUE(SelectNv(nm, *nv, fmt).setEnabled);
}

TEST_F(NvOpsTest, GroupListTextAndNormalize)
{
    // Entry 2 is a group entry (size 4) of group 9.
    std::uint8_t* entry = node.AddressImage().data() + 2 * CNeuron::kAddressEntrySize;
    entry[0] = 0x84;
    entry[4] = 9;
    EXPECT_EQ(NvGroupNumber(*nv), 9);
    entry[0] = 0x01;
    EXPECT_EQ(NvGroupNumber(*nv), -1);
    // Index 15 is beyond the entries the browser looks at.
    std::uint8_t config[3] = {0x00, 0x23, 0x0F};
    nv->SetConfiguration(config);
    node.AddressImage()[15 * 5] = 0x84;
    EXPECT_EQ(NvGroupNumber(*nv), -1);

    CNetVar* unnamed = node.GetOrCreateNetVar(2);
    unnamed->SetName(CNetVar::DefaultName(2));
    EXPECT_EQ(NvListText(2, *unnamed), "2. < 2>");
    EXPECT_EQ(NvListTexts(node).size(), 3u);

    std::string text = "  0012 ";
    NormalizeNvText(*nv, fmt, text);
    EXPECT_EQ(text, "12");
    text = "junk";
    EXPECT_FALSE(NormalizeNvText(*nv, fmt, text));
    EXPECT_EQ(text, "junk");
}

// ---- technical information

TEST(TechInfo, CodeTables)
{
    EXPECT_EQ(CodeText(ECodeTable::BufferSize, 6), "6 [26]");
    EXPECT_EQ(CodeText(ECodeTable::BufferSize, 0), "0 [255]");
    EXPECT_EQ(CodeText(ECodeTable::BufferCount, 2), "2 [1]");
    EXPECT_EQ(CodeText(ECodeTable::ReceiveTimer, 15), "15 [24576]");
    EXPECT_EQ(CodeText(ECodeTable::RepeatTimer, 12), "12 [1024]");
    EXPECT_EQ(CodeText(ECodeTable::RepeatTimer, 16), "16");
    EXPECT_EQ(CodeText(ECodeTable::BufferCount, -1), "-1");
}

TEST(TechInfo, NodeProperties)
{
    CNeuron node;
    std::uint8_t identity[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x80, 0, 1, 2, 3, 4, 5, 6};
    node.SetIdentity(identity);
    auto& ro = node.ReadOnlyImage();
    ro[6] = 0x0A;
    ro[7] = 0x03;
    ro[8] = 0x00;
    ro[9] = 0x50;
    ro[10] = 0x85;  // protected, 5 NVs
    ro[11] = 0xFF;
    ro[12] = 0xFF;
    ro[21] = 0x60;  // two domains, explicit addressing
    ro[22] = 0xF0;
    ro[23] = 0x0B;
    ro[24] = 0x99;
    ro[25] = 0xBB;
    ro[26] = 0x22;
    ro[27] = 0x33;
    ro[28] = 0x34;
    const std::vector<CPropertyRow> expected = {
        {"Neuron ID:", "04123456789A"},
        {"Model:", "0A"},
        {"Minor-Model:", "03"},
        {"p_nv_fixed:", "5000"},
        {"nv_count:", "5"},
        {"read_write_protect:", "01"},
        {"p_snvt:", "FFFF"},
        {"id_string:", "8000010203040506"},
        {"explicit_addr:", "01"},
        {"two_domains:", "01"},
        {"NV_processing_off:", "00"},
        {"address_count:", "15"},
        {"receive_trans_count:", "0B"},
        {"app_buf_in_size:", "9 [42]"},
        {"app_buf_out_size:", "9 [42]"},
        {"net_buf_in_size:", "11 [66]"},
        {"net_buf_out_size:", "11 [66]"},
        {"net_buf_out_prio_cnt:", "2 [1]"},
        {"app_buf_out_prio_cnt:", "2 [1]"},
        {"app_buf_in_count:", "3 [2]"},
        {"app_buf_out_count:", "3 [2]"},
        {"net_buf_in_count:", "4 [3]"},
        {"net_buf_out_count:", "3 [2]"},
    };
    EXPECT_EQ(NodeProperties(node), expected);
}

TEST(TechInfo, NvPropertiesByAddressType)
{
    CNeuron node;
    CNetVar* nv = node.GetOrCreateNetVar(0);
    const std::uint8_t config[3] = {0xC1, 0x23,
                                    0xB3};  // priority, output, selector 0123; turnaround, service 1, auth, index 3
    nv->SetConfiguration(config);
    const std::uint8_t fixed[3] = {2, 0, 0};
    nv->SetFixed(fixed);
    const std::vector<CPropertyRow> head = {{"direction:", "output"}, {"length:", "2"},     {"selector:", "0123"},
                                            {"priority:", "01"},      {"addr_index:", "3"}, {"auth:", "01"},
                                            {"service:", "01"},       {"turnaround:", "01"}};
    std::uint8_t* e = node.AddressImage().data() + 3 * 5;
    struct Case {
        Bytes entry;
        std::vector<CPropertyRow> rows;
    };
    const std::vector<Case> cases = {
        {{0x00, 0, 0, 0, 0}, {}},
        {{0x01, 0x85, 0x43, 0x08, 0x02},
         {{"- subnet/node addr -", ""},
          {"domain:", "01"},
          {"node:", "5"},
          {"rpt_timer:", "4 [64]"},
          {"retry:", "3"},
          {"rcv_timer:", "0 [128]"},
          {"tx_timer:", "8 [256]"},
          {"subnet:", "2"}}},
        {{0x03, 0x0F, 0x21, 0xF1, 0x00},
         {{"- broadcast addr -", ""},
          {"domain:", "00"},
          {"backlog:", "15"},
          {"rpt_timer:", "2 [32]"},
          {"retry:", "1"},
          {"rcv_timer:", "15 [24576]"},
          {"tx_timer:", "1 [24]"},
          {"subnet:", "0"}}},
        {{0x84, 0x02, 0x43, 0x08, 0x05},
         {{"- group addr -", ""},
          {"group size:", "4"},
          {"domain:", "00"},
          {"member:", "2"},
          {"rpt_timer:", "4 [64]"},
          {"retry:", "3"},
          {"rcv_timer:", "0 [128]"},
          {"tx_timer:", "8 [256]"},
          {"group:", "5"}}},
        {{0x02, 0x01, 0x02, 0x03, 0x04}, {}},
    };
    for (const Case& c : cases) {
        std::copy(c.entry.begin(), c.entry.end(), e);
        std::vector<CPropertyRow> expected = head;
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(NvProperties(node, *nv), expected) << int(c.entry[0]);
    }
}

TEST(TechInfo, MemoryButtonsAndTransfers)
{
    EXPECT_TRUE(IsMemoryGetEnabled("F1FE"));
    EXPECT_TRUE(IsMemoryGetEnabled("f1fe"));
    EXPECT_FALSE(IsMemoryGetEnabled("F00"));
    EXPECT_FALSE(IsMemoryGetEnabled("F1FG"));
    EXPECT_TRUE(IsMemorySetEnabled("F1FE", "1234", 2));
    EXPECT_FALSE(IsMemorySetEnabled("F1FE", "12345", 2));
    EXPECT_FALSE(IsMemorySetEnabled("F1FE", "", 2));
    EXPECT_FALSE(IsMemorySetEnabled("F00", "1234", 2));
    EXPECT_FALSE(IsMemorySetEnabled("F1FE", "12", 0));
    EXPECT_FALSE(IsMemorySetEnabled("F1FE", std::string(66, '0'), 33));

    CTestClock clock;
    CFakeLink link(clock);
    CTransactionTimers timers;
    CNetMgmt nm(&link, timers);
    CNeuron node;
    Bytes memory = {0x12, 0x34};
    AnswerRequests(link, [&memory](const Bytes& d) -> std::optional<Bytes> {
        if (d[0] == 0x6D)
            return memory;
        if (d[0] == 0x6E)
            memory = Bytes(d.begin() + 6, d.end());
        return Bytes{};
    });
    std::string hex;
    ASSERT_TRUE(MemoryGet(nm, &node, "F1FE", 2, hex));
    EXPECT_EQ(hex, "1234");
    EXPECT_EQ(RequestData(link.m_sent.back()), (Bytes{0x6D, 0x00, 0xF1, 0xFE, 0x02}));
    ASSERT_TRUE(MemorySet(nm, &node, "F1FE", "ABCD", 2));
    EXPECT_EQ(RequestData(link.m_sent.back()), (Bytes{0x6E, 0x00, 0xF1, 0xFE, 0x02, 0x01, 0xAB, 0xCD}));
    EXPECT_FALSE(MemorySet(nm, &node, "F1FE", "ABC", 2));
    EXPECT_FALSE(MemoryGet(nm, &node, "F1F", 2, hex));
    // No node: the analyzer's own node.
    ASSERT_TRUE(MemoryGet(nm, nullptr, "F000", 2, hex));
    EXPECT_EQ(link.m_sent.back()[0], CNetMgmt::kCmdLocal);
    link.m_responder = nullptr;
    hex = "kept";
    EXPECT_FALSE(MemoryGet(nm, &node, "F1FE", 2, hex));
    EXPECT_EQ(hex, "kept");
}

}  // namespace
