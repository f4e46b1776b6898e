#include "tests/core/netmgmt/nm_responder.h"

#include "core/app/app_context.h"
#include "core/base/profile.h"
#include "core/device/analyzer_node.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <array>

namespace {

const Bytes kKey = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
const Bytes kOwnId = {0x01, 0x4B, 0x55, 0x56, 0x00, 0x01};

// The analyzer's own node behind the fake link: its two domain entries as Query Domain
// reports them, its state, and the requests it was sent.
class AnalyzerNodeTest : public ::testing::Test {
protected:
    AnalyzerNodeTest() : link(clock), nm(&link, context.Timers())
    {
        SetEntry(0, {}, 0, 0);
        SetEntry(1, {}, 0, 0);
        AnswerRequests(link, [this](const Bytes& d) -> std::optional<Bytes> {
            switch (d[0]) {
            case 0x6A:
                if (d.size() < 2 || d[1] > 1 || failQuery)
                    return std::nullopt;
                return entries[d[1]];
            case 0x63:
                if (failUpdate)
                    return std::nullopt;
                entries[d[1] & 1] = Bytes(d.begin() + 2, d.end());
                return Bytes{};
            case 0x6D: return kOwnId;
            case 0x51: {
                Bytes status(15, 0);
                status[11] = static_cast<std::uint8_t>(state);
                return status;
            }
            default: return Bytes{};
            }
        });
    }

    void SetEntry(int i, const Bytes& id, int subnet, int node, int length = -1)
    {
        Bytes e(15, 0);
        std::copy(id.begin(), id.end(), e.begin());
        e[6] = static_cast<std::uint8_t>(subnet);
        e[7] = static_cast<std::uint8_t>(node | 0x80);
        e[8] = static_cast<std::uint8_t>(length < 0 ? id.size() : length);
        std::copy(kKey.begin(), kKey.end(), e.begin() + 9);
        entries[static_cast<std::size_t>(i)] = e;
    }

    // The requests with a given code, in order.
    std::vector<Bytes> Sent(std::uint8_t code) const
    {
        std::vector<Bytes> out;
        for (const Bytes& d : SentData(link))
            if (!d.empty() && d[0] == code)
                out.push_back(d);
        return out;
    }

    CTestClock clock;
    CFakeLink link;
    CAppContext context;
    CNetMgmt nm;
    std::array<Bytes, 2> entries;
    int state = 4;
    bool failQuery = false;
    bool failUpdate = false;
};

TEST(AnalyzerNodeRules, PrintableIdsAndTimerLists)
{
    const std::uint8_t abc[] = {0x61, 0x62, 0x63};
    const std::uint8_t low[] = {0x61, 0x1F};
    const std::uint8_t high[] = {0x61, 0x80};
    const std::uint8_t edge[] = {0x20, 0x7F};
    EXPECT_TRUE(analyzer_node::IsPrintableId(abc, 3));
    EXPECT_FALSE(analyzer_node::IsPrintableId(low, 2));
    EXPECT_FALSE(analyzer_node::IsPrintableId(high, 2));
    EXPECT_TRUE(analyzer_node::IsPrintableId(edge, 2));
    EXPECT_TRUE(analyzer_node::IsPrintableId(nullptr, 0));

    ASSERT_EQ(analyzer_node::RepeatTimerTexts().size(), 16u);
    ASSERT_EQ(analyzer_node::ReceiveTimerTexts().size(), 16u);
    EXPECT_EQ(analyzer_node::RepeatTimerTexts()[15], "3,072");
    EXPECT_EQ(analyzer_node::ReceiveTimerTexts()[13], "12,288");
}

TEST_F(AnalyzerNodeTest, OpeningShowsTheDomainsAndTimers)
{
    SetEntry(0, {0x61, 0x62, 0x63}, 5, 7);
    SetEntry(1, {0x01, 0x02, 0x03}, 9, 100);
    CAnalyzerNodeParams params(nm, context.Timers());
    params.Open(nullptr, false);
    EXPECT_EQ(params.Row(0).text, "abc");
    EXPECT_FALSE(params.Row(0).hex);
    EXPECT_EQ(params.Row(0).textLimit, 6);
    EXPECT_EQ(params.Row(0).subnet, 5);
    EXPECT_EQ(params.Row(0).node, 7);  // bit 7 ignored
    EXPECT_EQ(params.Row(1).text, "010203");
    EXPECT_TRUE(params.Row(1).hex);
    EXPECT_EQ(params.Row(1).textLimit, 12);
    EXPECT_FALSE(params.Row(1).enabled);

    // The initial settings as the timer boxes show them.
    EXPECT_EQ(analyzer_node::RepeatTimerTexts()[static_cast<std::size_t>(params.m_rptTimer)], "64");
    EXPECT_EQ(analyzer_node::ReceiveTimerTexts()[static_cast<std::size_t>(params.m_rcvTimer)], "128");
    EXPECT_EQ(analyzer_node::RepeatTimerTexts()[static_cast<std::size_t>(params.m_txTimer)], "256");
    EXPECT_EQ(params.m_retryText, "3");

    // Unticking hex for a non-printable ID leaves it ticked.
    params.OnHexClicked(1, false);
    EXPECT_TRUE(params.Row(1).hex);
    EXPECT_EQ(params.Row(1).text, "010203");
    params.OnHexClicked(0, true);
    EXPECT_EQ(params.Row(0).text, "616263");
    EXPECT_EQ(params.Row(0).textLimit, 12);
    params.OnHexClicked(0, false);
    EXPECT_EQ(params.Row(0).text, "abc");
}

TEST_F(AnalyzerNodeTest, EmptyLongAndUnreadableEntries)
{
    SetEntry(0, {}, 1, 2);
    SetEntry(1, {0x41, 0x42}, 3, 4, 9);  // a length above 6
    CAnalyzerNodeParams params(nm, context.Timers());
    params.Open(nullptr, true);
    EXPECT_EQ(params.Row(0).text, "");
    EXPECT_FALSE(params.Row(0).hex);
    EXPECT_EQ(params.Row(1).text, "");
    EXPECT_EQ(params.Row(1).length, 9);
    std::string error;
    ASSERT_TRUE(params.Set(error));
    EXPECT_TRUE(Sent(0x63).empty());

    failQuery = true;
    CAnalyzerNodeParams unread(nm, context.Timers());
    unread.Open(nullptr, true);
    EXPECT_EQ(unread.Row(0).subnet, 0);
    EXPECT_EQ(unread.Row(0).text, "");
}

TEST_F(AnalyzerNodeTest, SetWritesChangedRowsOnly)
{
    SetEntry(0, {0x2A}, 1, 123);
    CAnalyzerNodeParams params(nm, context.Timers());
    params.Open(nullptr, true);

    // No change: no Update Domain, but the timers and retry are stored.
    params.m_rptTimer = 1;
    params.m_rcvTimer = 2;
    params.m_txTimer = 3;
    params.m_retryText = "20";
    std::string error;
    ASSERT_TRUE(params.Set(error));
    EXPECT_TRUE(Sent(0x63).empty());
    EXPECT_EQ(context.Timers(), (CTransactionTimers{20, 1, 3, 2}));

    // Domain 41, subnet 5, node 7 with the key of the query.
    params.OnDomainTextEdited(0, "A");
    params.Row(0).subnet = 5;
    params.Row(0).node = 7;
    ASSERT_TRUE(params.Set(error));
    ASSERT_EQ(Sent(0x63).size(), 1u);
    const Bytes expected = {0x63, 0x00, 0x41, 0, 0, 0, 0, 0, 0x05, 0x87, 0x01, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
    EXPECT_EQ(Sent(0x63)[0], expected);

    // Four hex digits make a 2-byte ID, which is written as length 0.
    params.OnHexClicked(0, true);
    params.OnDomainTextEdited(0, "AB12");
    EXPECT_EQ(params.Row(0).length, 2);
    ASSERT_TRUE(params.WriteDomain(0));
    const Bytes zero = {0x63, 0x00, 0, 0, 0, 0, 0, 0, 0x05, 0x87, 0x00, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
    EXPECT_EQ(Sent(0x63).back(), zero);
    // Three digits give one byte.
    params.OnDomainTextEdited(0, "123");
    EXPECT_EQ(params.Row(0).length, 1);
    EXPECT_EQ(params.Row(0).id[0], 0x12);

    // A failed query writes nothing.
    failQuery = true;
    EXPECT_FALSE(params.WriteDomain(0));
    EXPECT_EQ(Sent(0x63).size(), 2u);
}

TEST_F(AnalyzerNodeTest, InPartsTheExchangesRunOnAnObjectOfTheirOwn)
{
    // the dialog's object exchanges nothing; another one (of the link thread) reads and
    // writes on copies of its rows
    SetEntry(0, {0x2A}, 1, 123);
    CAnalyzerNodeParams shown(nm, context.Timers());
    shown.OpenWithoutReading(true);
    EXPECT_TRUE(Sent(0x6A).empty());
    EXPECT_EQ(shown.m_retryText, "3");
    CTransactionTimers unused;
    CAnalyzerNodeParams reader(nm, unused);
    reader.SetRows(shown.Rows());
    reader.ReadDomain(0);
    reader.ReadDomain(1);
    shown.SetRows(reader.Rows());
    EXPECT_EQ(shown.Row(0).text, "*");
    EXPECT_EQ(shown.Row(0).node, 123);
    EXPECT_TRUE(shown.Row(1).enabled);

    shown.Row(0).subnet = 5;
    shown.m_retryText = "20";
    std::string error;
    ASSERT_TRUE(shown.CheckFields(error));
    EXPECT_TRUE(Sent(0x63).empty());
    CAnalyzerNodeParams writer(nm, unused);
    writer.SetRows(shown.Rows());
    writer.WriteChangedRows();
    ASSERT_EQ(Sent(0x63).size(), 1u);
    EXPECT_EQ(Sent(0x63)[0][8], 0x05);
    EXPECT_EQ(context.Timers().retry, 3);
    shown.StoreTimers();
    EXPECT_EQ(context.Timers().retry, 20);
}

TEST_F(AnalyzerNodeTest, SetRefusesFieldsOutOfRange)
{
    CAnalyzerNodeParams params(nm, context.Timers());
    params.Open(nullptr, true);
    const CTransactionTimers before = context.Timers();
    struct Case {
        int subnet, node;
        std::string retry;
    };
    for (const Case& c : {Case{256, 0, "3"}, Case{-1, 0, "3"}, Case{0, 128, "3"}, Case{0, 0, "100"}, Case{0, 0, "x"}}) {
        params.Row(1).subnet = c.subnet;
        params.Row(1).node = c.node;
        params.m_retryText = c.retry;
        params.m_txTimer = 15;
        std::string error;
        EXPECT_FALSE(params.Set(error)) << c.subnet << " " << c.node << " " << c.retry;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(Sent(0x63).empty());
    EXPECT_EQ(context.Timers(), before);
}

TEST_F(AnalyzerNodeTest, DomainChosenFromTheList)
{
    CDomainList domains;
    const std::uint8_t printable[3] = {'B', 'L', 'D'};
    const std::uint8_t binary[1] = {0x2A};
    domains.AddDomain(3, printable, 1, 2);
    domains.AddDomain(1, binary, 1, 2);
    EXPECT_EQ(CAnalyzerNodeParams::DomainListTexts(domains), (std::vector<std::string>{"", "424C44", "2A"}));
    CAnalyzerNodeParams params(nm, context.Timers());
    params.Open(&domains, true);
    params.OnDomainChosen(0, *domains.GetAt(1));
    EXPECT_EQ(params.Row(0).text, "BLD");
    EXPECT_FALSE(params.Row(0).hex);
    params.OnDomainChosen(0, *domains.GetAt(2));
    EXPECT_EQ(params.Row(0).text, "*");  // 0x2A is printable
    EXPECT_FALSE(params.Row(0).hex);
    const std::uint8_t control[1] = {0x05};
    domains.AddDomain(1, control, 1, 2);
    params.OnDomainChosen(0, *domains.GetAt(3));
    EXPECT_EQ(params.Row(0).text, "05");
    EXPECT_TRUE(params.Row(0).hex);
    EXPECT_EQ(params.Row(0).textLimit, 12);
    EXPECT_TRUE(params.IsRowChanged(0));
}

TEST_F(AnalyzerNodeTest, PreparationOfAConfiguredNode)
{
    analyzer_node::PrepareAnalyzerNode(nm, context);
    EXPECT_EQ(Bytes(context.AnalyzerId().begin(), context.AnalyzerId().end()), kOwnId);
    EXPECT_EQ(SentData(link), (std::vector<Bytes>{{0x6D, 0x01, 0x00, 0x00, 0x06}, {0x51}}));
}

TEST_F(AnalyzerNodeTest, PreparationConfiguresAnUnconfiguredNode)
{
    state = 2;
    analyzer_node::PrepareAnalyzerNode(nm, context);
    const std::vector<Bytes> expected = {
        {0x6D, 0x01, 0x00, 0x00, 0x06},
        {0x51},
        {0x63, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0xFB, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x6C, 0x03, 0x04}};
    EXPECT_EQ(SentData(link), expected);

    // The key is a setting; a malformed setting falls back to the default.
    link.m_sent.clear();
    context.GetProfile().SetString(profile_keys::kAuthKey, "0123456789ab");
    analyzer_node::PrepareAnalyzerNode(nm, context);
    const Bytes update = Sent(0x63).at(0);
    EXPECT_EQ(Bytes(update.begin() + 11, update.end()), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
    context.GetProfile().SetString(profile_keys::kAuthKey, "12");
    EXPECT_EQ(analyzer_node::AuthKeyFromProfile(context.GetProfile()),
              (std::array<std::uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A failed update skips the mode change; no node answer clears the ID copy.
    link.m_sent.clear();
    failUpdate = true;
    analyzer_node::PrepareAnalyzerNode(nm, context);
    EXPECT_TRUE(Sent(0x6C).empty());
    link.m_responder = nullptr;
    analyzer_node::PrepareAnalyzerNode(nm, context);
    EXPECT_EQ(context.AnalyzerId(), (std::array<std::uint8_t, 6>{}));
}

TEST_F(AnalyzerNodeTest, InstalledIntoTheLink)
{
    analyzer_node::InstallPreparation(link, context);
    link.PrepareAnalyzerNode();
    EXPECT_EQ(Bytes(context.AnalyzerId().begin(), context.AnalyzerId().end()), kOwnId);
}

}  // namespace
