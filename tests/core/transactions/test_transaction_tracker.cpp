// The transaction tracker on short hand-built frame sequences: pairing of transmissions,
// retries, reminders, acknowledgements, responses, repeats and challenges; outcomes with
// and without a node database; bad frames inside open transactions; the texts both front
// ends show; and a follower that keeps up with a document.
#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_lookups.h"
#include "tests/core/frame_builder.h"
#include "core/transactions/transaction_texts.h"
#include "core/transactions/transaction_tracker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace frame_builder;
using namespace transaction_column;

constexpr uint8_t kDomain = 0x2A;  // every frame: 1-byte domain 2A

// Transmission from s/n to d/m (pdu 0 TPDU, 1 SPDU), header byte (type << 4 | tid).
Bytes ToNode(int pdu, int s, int n, int d, int m, uint8_t header, const Bytes& apdu = {0x80, 0x01, 0x12, 0x34},
             uint8_t l2 = 0x01)
{
    return NodeFrame(l2, pdu, s, n, d, m, kDomain, header, apdu);
}

Bytes ToGroup(int pdu, int s, int n, int group, uint8_t header, const Bytes& rest, uint8_t l2)
{
    return GroupFrame(l2, pdu, s, n, group, kDomain, header, rest);
}

// ACK (pdu 0) or RESPONSE (pdu 1) from s/n to d/m.
Bytes Answer(int pdu, int s, int n, int d, int m, int tid, const Bytes& apdu = {})
{
    return ToNode(pdu, s, n, d, m, static_cast<uint8_t>(0x20 | tid), apdu, 0x00);
}

// Group acknowledgement (2b) from member s/n to the sender d/m.
Bytes GroupAck(int s, int n, int d, int m, int group, int member, int tid)
{
    return GroupAckFrame(s, n, d, m, group, member, kDomain, tid);
}

const Bytes kNv = {0x80, 0x01, 0x12, 0x34};
const Bytes kUpdate = {0x85, 0x02, 0x08, 0x34};  // NV 0502, 21.00 as SNVT_temp_p

struct SCase {
    const char* what;
    std::vector<SStep> steps;
    // columns of the first transaction
    const char* service;
    const char* transmissions;
    const char* answered;
    const char* outcome;
    const char* firstAnswer;
    const char* packets;
    size_t transactions;
};

const Bytes kLater = {0x01, Npdu(3, 0), 0x09, 0x89, 0x00, kDomain, 0x7F};  // unrelated, 10 s on

TEST(TransactionTracker, PairsEachKindOfTransaction)
{
    const std::vector<SCase> cases = {
        {"acknowledged, answered at once",
         {{ToNode(0, 1, 5, 1, 6, 0x03), 0}, {Answer(0, 1, 6, 1, 5, 3), 12}},
         "ACKD",
         "1",
         "1 of 1",
         "complete",
         "12",
         "1 2",
         1},
        {"acknowledged, answered on the second try",
         {{ToNode(0, 1, 5, 1, 6, 0x03), 0}, {ToNode(0, 1, 5, 1, 6, 0x03), 100}, {Answer(0, 1, 6, 1, 5, 3), 130}},
         "ACKD",
         "2",
         "1 of 1",
         "answered after retries",
         "130",
         "1 2 3",
         1},
        {"acknowledged, never answered, closed by time",
         {{ToNode(0, 1, 5, 1, 6, 0x04), 0}, {ToNode(0, 1, 5, 1, 6, 0x04), 200}, {kLater, 10000}},
         "ACKD",
         "2",
         "0 of 1",
         "no answer",
         "",
         "1 2",
         1},
        {"acknowledged, still within its window",
         {{ToNode(0, 1, 5, 1, 6, 0x04), 0}},
         "ACKD",
         "1",
         "0 of 1",
         "open",
         "",
         "1",
         1},
        {"a duplicate acknowledgement counts once",
         {{ToNode(0, 1, 5, 1, 6, 0x03), 0}, {Answer(0, 1, 6, 1, 5, 3), 10}, {Answer(0, 1, 6, 1, 5, 3), 20}},
         "ACKD",
         "1",
         "1 of 1",
         "complete",
         "10",
         "1 2 3",
         1},
        {"another transaction number from the sender ends the last one",
         {{ToNode(0, 1, 5, 1, 6, 0x04), 0}, {ToNode(0, 1, 5, 1, 7, 0x05), 50}, {Answer(0, 1, 7, 1, 5, 5), 60}},
         "ACKD",
         "1",
         "0 of 1",
         "no answer",
         "",
         "1",
         2},
        {"an answer with another transaction number is not paired",
         {{ToNode(0, 1, 5, 1, 6, 0x04), 0}, {Answer(0, 1, 6, 1, 5, 9), 10}, {kLater, 10000}},
         "ACKD",
         "1",
         "0 of 1",
         "no answer",
         "",
         "1",
         2},
        {"request and response",
         {{ToNode(1, 1, 5, 1, 6, 0x07, {0x73, 0x02}), 0}, {Answer(1, 1, 6, 1, 5, 7, {0x33, 0x02, 0x01}), 25}},
         "REQUEST",
         "1",
         "1 of 1",
         "complete",
         "25",
         "1 2",
         1},
        {"a response does not answer an acknowledged message",
         {{ToNode(0, 1, 5, 1, 6, 0x07), 0}, {Answer(1, 1, 6, 1, 5, 7), 25}, {kLater, 10000}},
         "ACKD",
         "1",
         "0 of 1",
         "no answer",
         "",
         "1",
         2},
        {"an answer whose request the capture lacks",
         {{Answer(0, 1, 6, 1, 5, 2), 0}, {kLater, 10000}},
         "ACKD",
         "0",
         "1 of 1: 1/6",
         "request not seen",
         "0",
         "1",
         1},
        {"group: every member acknowledges the first copy (backlog 2)",
         {{ToGroup(0, 1, 5, 7, 0x02, kNv, 0x02), 0},
          {GroupAck(1, 6, 1, 5, 7, 0, 2), 10},
          {GroupAck(1, 8, 1, 5, 7, 1, 2), 20}},
         "ACKD",
         "1",
         "2 of 2: #0, #1",
         "complete",
         "10",
         "1 2 3",
         1},
        {"group: a REM/MSG retry with the member list, then the last member",
         {{ToGroup(0, 1, 5, 7, 0x02, kNv, 0x03), 0},
          {GroupAck(1, 6, 1, 5, 7, 0, 2), 10},
          {GroupAck(1, 8, 1, 5, 7, 1, 2), 20},
          {ToGroup(0, 1, 5, 7, 0x52, Cat({0x01, 0x03}, kNv), 0x01), 200},
          {GroupAck(1, 9, 1, 5, 7, 2, 2), 215}},
         "ACKD",
         "2",
         "3 of 3: #0, #1, #2",
         "answered after retries",
         "10",
         "1 2 3 4 5",
         1},
        {"group: retries exhausted with one member silent",
         {{ToGroup(0, 1, 5, 7, 0x02, kNv, 0x03), 0},
          {GroupAck(1, 6, 1, 5, 7, 0, 2), 10},
          {GroupAck(1, 8, 1, 5, 7, 1, 2), 20},
          {ToGroup(0, 1, 5, 7, 0x52, Cat({0x01, 0x03}, kNv), 0x01), 200},
          {ToGroup(0, 1, 5, 7, 0x52, Cat({0x01, 0x03}, kNv), 0x01), 400},
          {kLater, 10000}},
         "ACKD",
         "3",
         "2 of 3: #0, #1",
         "incomplete",
         "10",
         "1 2 3 4 5",
         1},
        {"group: a member the analyzer missed is known from the reminder",
         {{ToGroup(0, 1, 5, 7, 0x02, kNv, 0x02), 0},
          {GroupAck(1, 6, 1, 5, 7, 0, 2), 10},
          {ToGroup(0, 1, 5, 7, 0x52, Cat({0x01, 0x03}, kNv), 0x00), 200},
          {kLater, 10000}},
         "ACKD",
         "2",
         "2 of 2: #0, #1 (reminder)",
         "answered after retries",
         "10",
         "1 2 3",
         1},
        {"group: a REMINDER is no transmission of its own",
         {{ToGroup(0, 1, 5, 7, 0x02, kNv, 0x02), 0},
          {ToGroup(0, 1, 5, 7, 0x42, {0x01, 0x01}, 0x01), 200},
          {ToGroup(0, 1, 5, 7, 0x02, kNv, 0x01), 201},
          {GroupAck(1, 8, 1, 5, 7, 1, 2), 215}},
         "ACKD",
         "2",
         "2 of 2: #0 (reminder), #1",
         "answered after retries",
         "215",
         "1 2 3 4",
         1},
        {"repeated: every copy seen (backlog 2 announces three)",
         {{ToGroup(0, 1, 5, 7, 0x11, kNv, 0x02), 0},
          {ToGroup(0, 1, 5, 7, 0x11, kNv, 0x00), 64},
          {ToGroup(0, 1, 5, 7, 0x11, kNv, 0x00), 128}},
         "UNACKD_RPT",
         "3",
         "",
         "repeats 3 of 3",
         "",
         "1 2 3",
         1},
        {"repeated: a copy missing",
         {{ToGroup(0, 1, 5, 7, 0x11, kNv, 0x02), 0}, {ToGroup(0, 1, 5, 7, 0x11, kNv, 0x00), 64}, {kLater, 10000}},
         "UNACKD_RPT",
         "2",
         "",
         "repeats 2 of 3",
         "",
         "1 2",
         1},
        {"challenge and reply belong to the transaction",
         {{ToNode(0, 1, 5, 1, 6, 0x83), 0},
          {Cat({0x00, Npdu(2, 2), 0x01, 0x86, 0x01, 0x85, kDomain, 0x83}, Bytes(8, 0x11)), 5},
          {Cat({0x00, Npdu(2, 2), 0x01, 0x85, 0x01, 0x86, kDomain, 0xA3}, Bytes(8, 0x22)), 10},
          {Answer(0, 1, 6, 1, 5, 3), 15}},
         "ACKD authenticated",
         "1",
         "1 of 1",
         "complete",
         "15",
         "1 2 3 4",
         1},
        {"priority is part of the service",
         {{ToNode(0, 1, 5, 1, 6, 0x03, kNv, 0x81), 0}, {Answer(0, 1, 6, 1, 5, 3), 12}},
         "ACKD priority",
         "1",
         "1 of 1",
         "complete",
         "12",
         "1 2",
         1},
        {"across midnight",
         {{ToNode(0, 1, 5, 1, 6, 0x03), 14 * 3600000 - 5}, {Answer(0, 1, 6, 1, 5, 3), 14 * 3600000 + 5}},
         "ACKD",
         "1",
         "1 of 1",
         "complete",
         "10",
         "1 2",
         1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CmyList<CLON_Packet> list = Capture(c.steps);
        CTransactionTracker tracker;
        tracker.Rebuild(list);
        ASSERT_EQ(tracker.GetTransactions().size(), c.transactions);
        const CTransactionTexts texts(tracker);
        const std::vector<std::string> row = texts.Row(tracker.GetTransactions().front());
        EXPECT_EQ(row[kService], c.service);
        EXPECT_EQ(row[kTransmissions], c.transmissions);
        EXPECT_EQ(row[kAnswered], c.answered);
        EXPECT_EQ(row[kOutcome], c.outcome);
        EXPECT_EQ(row[kFirstAnswer], c.firstAnswer);
        EXPECT_EQ(row[kPackets], c.packets);

        // fed one packet at a time, the tracker ends the same
        CTransactionTracker incremental;
        for (size_t i = 0; i < list.GetCount(); ++i)
            incremental.AddPacket(*list.GetAt(i));
        EXPECT_EQ(CTransactionTexts(incremental).TableText(CTransactionTexts(incremental).Select(false), false),
                  texts.TableText(texts.Select(false), false));
    }
}

TEST(TransactionTracker, BadFramesCountAgainstTransactionsAwaitingAnswers)
{
    const CmyList<CLON_Packet> list = Capture({
        {ToNode(0, 1, 5, 1, 6, 0x03), 0},
        {{0x00, 0x09, 0x01}, 8, 0x02},  // CRC error while 1 awaits its ACK
        {ToNode(0, 1, 5, 1, 6, 0x03), 100},
        {Answer(0, 1, 6, 1, 5, 3), 110},
        {{0x00, 0x09, 0x01}, 120, 0x02},  // after the ACK: counted against nothing
        {kLater, 10000},
    });
    CTransactionTracker tracker;
    tracker.Rebuild(list);
    ASSERT_EQ(tracker.GetTransactions().size(), 1u);
    const STransaction& t = tracker.GetTransactions().front();
    EXPECT_EQ(t.badPackets, (std::vector<int32_t>{2}));
    EXPECT_EQ(t.packets, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(tracker.GetUnassignedBad(), 1u);
    EXPECT_EQ(CTransactionTexts(tracker).Row(t)[kBadFrames], "1");
}

// A retry after the window, with a bad frame in the gap where the retries between would
// have been, is a retry of the same transaction; without the bad frame it starts another.
TEST(TransactionTracker, RetryAfterHiddenRetriesJoinsItsTransaction)
{
    for (const bool hidden : {true, false}) {
        std::vector<SStep> steps = {{ToNode(0, 1, 5, 1, 6, 0x03), 0}};
        if (hidden)
            steps.push_back({{0x00, 0x09, 0x01}, 3000, 0x02});
        steps.push_back({ToNode(0, 1, 5, 1, 6, 0x03), 6500});
        steps.push_back({Answer(0, 1, 6, 1, 5, 3), 6510});
        CTransactionTracker tracker;
        tracker.Rebuild(Capture(steps));
        ASSERT_EQ(tracker.GetTransactions().size(), hidden ? 1u : 2u) << hidden;
        const STransaction& t = tracker.GetTransactions().back();
        EXPECT_EQ(t.transmissions, hidden ? 2 : 1);
        EXPECT_EQ(t.outcome, hidden ? ETransactionOutcome::kAfterRetries : ETransactionOutcome::kComplete);
    }
    // The sender missed the ACK it got: it goes on retrying, and the retries after bad
    // frames still belong to the answered transaction.
    CTransactionTracker tracker;
    tracker.Rebuild(Capture({{ToNode(0, 1, 5, 1, 6, 0x03), 0},
                             {Answer(0, 1, 6, 1, 5, 3), 10},
                             {{0x00, 0x09, 0x01}, 3000, 0x02},
                             {ToNode(0, 1, 5, 1, 6, 0x03), 6500}}));
    ASSERT_EQ(tracker.GetTransactions().size(), 1u);
    EXPECT_EQ(tracker.GetTransactions().front().transmissions, 2);
}

TEST(TransactionTracker, LateAnswerJoinsTheTransactionItAnswers)
{
    // the sender gave up and sent its next message before the answer came
    const CmyList<CLON_Packet> list = Capture({
        {ToNode(0, 1, 5, 1, 6, 0x03), 0},
        {ToNode(0, 1, 5, 1, 7, 0x04), 300},
        {Answer(0, 1, 6, 1, 5, 3), 310},
    });
    CTransactionTracker tracker;
    tracker.Rebuild(list);
    ASSERT_EQ(tracker.GetTransactions().size(), 2u);
    const STransaction& t = tracker.GetTransactions().front();
    EXPECT_EQ(t.outcome, ETransactionOutcome::kNoAnswer);
    EXPECT_EQ(t.lateAnswers, 1);
    EXPECT_EQ(t.packets, (std::vector<int32_t>{1, 3}));
}

// A node database of a sender 1/5 and three group members of group 7 (size 4), each with
// an NV of SNVT_temp_p; the sender's entries carry tx timer 5 (96 ms) and repeat timer 4.
class CTrackerWithNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Node("Sensor", 1, 5, {0x84, 0x03, 0x43, 0x05, 7}, 3);
        Node("Lamp A", 1, 6, {0x84, 0x00, 0x43, 0x05, 7}, -1);
        Node("Lamp B", 1, 8, {0x84, 0x01, 0x43, 0x05, 7}, -1);
        Node("Lamp C", 1, 9, {0x84, 0x02, 0x43, 0x05, 7}, -1);
    }

    void Node(const std::string& name, int subnet, int node, const Bytes& entry, int member)
    {
        uint8_t identity[14] = {0x04, 0, 0, 0, 0, static_cast<uint8_t>(m_nodes.GetCount() + 1)};
        std::memcpy(identity + 6, name.data(), std::min<size_t>(name.size(), 8));
        m_nodes.AddNeuron(identity);
        CNeuron& n = *m_nodes.GetAt(m_nodes.GetCount() - 1);
        uint8_t* d = n.DomainEntry(0);
        d[0] = kDomain;
        d[6] = static_cast<uint8_t>(subnet);
        d[7] = static_cast<uint8_t>(0x80 | node);
        d[8] = 1;
        std::memcpy(n.AddressImage().data(), entry.data(), entry.size());
        const uint8_t nodeEntry[5] = {0x01, 0x06, 0x43, 0x05, 0x01};  // 1/6 with tx timer 5
        std::memcpy(n.AddressImage().data() + 5, nodeEntry, 5);
        CNetVar* nv = n.GetOrCreateNetVar(0);
        const uint8_t config[3] = {static_cast<uint8_t>(member < 0 ? 0x05 : 0x45), 0x02, 0x00};
        const uint8_t fixed[3] = {2, 0, 0};
        const uint8_t descriptor[2] = {0x00, 105};
        nv->SetConfiguration(config);
        nv->SetFixed(fixed);
        nv->SetDescriptor(descriptor);
        nv->SetName(member < 0 ? "nviTemp" : "nvoTemp");
    }

    CNeuronList m_nodes;
    CNodeDbLookups m_lookups{m_nodes};
};

TEST_F(CTrackerWithNodes, GroupSizeMembersNamesAndValuesComeFromTheNodeDatabase)
{
    // no delta backlog: the expected answers come from the address tables alone
    const CmyList<CLON_Packet> list = Capture({
        {ToGroup(0, 1, 5, 7, 0x02, kUpdate, 0x00), 0},
        {GroupAck(1, 6, 1, 5, 7, 0, 2), 10},
        {GroupAck(1, 9, 1, 5, 7, 2, 2), 30},
        {ToGroup(0, 1, 5, 7, 0x52, Cat({0x01, 0x05}, kUpdate), 0x00), 100},
        {ToGroup(0, 1, 5, 7, 0x52, Cat({0x01, 0x05}, kUpdate), 0x00), 200},
        // past the 96 ms timer's window, though within the default window
        {ToNode(0, 1, 5, 1, 6, 0x03, kUpdate), 600},
    });
    CTransactionTracker tracker(m_lookups.Lookups(), &m_nodes);
    tracker.Rebuild(list);
    ASSERT_EQ(tracker.GetTransactions().size(), 2u);
    const CTransactionTexts texts(tracker);
    const STransaction& t = tracker.GetTransactions().front();
    EXPECT_TRUE(t.closed);
    EXPECT_EQ(t.expected, 3);
    EXPECT_EQ(t.windowMs, 96 + 48 + 50);
    EXPECT_EQ(t.retryLimit, 3);
    const std::vector<std::string> row = texts.Row(t);
    EXPECT_EQ(row[kSource], "Sensor (1/5)");
    EXPECT_EQ(row[kDestination], "group 7");
    EXPECT_EQ(row[kCarries], "nvoTemp = 21.00 \xC2\xB0"
                             "C");
    EXPECT_EQ(row[kAnswered], "2 of 3: #0 Lamp A, #2 Lamp C");
    EXPECT_EQ(row[kMissing], "#1 Lamp B");
    EXPECT_EQ(row[kOutcome], "incomplete");
    EXPECT_EQ(row[kLastAnswer], "30");
    EXPECT_TRUE(t.IsFailed());
    EXPECT_EQ(texts.Select(true).size(), 1u);
    EXPECT_EQ(texts.Select(false, "Lamp B (1/8)").size(), 0u);  // it never answered
    EXPECT_EQ(texts.Select(false, "Lamp C (1/9)").size(), 1u);
    EXPECT_EQ(texts.Select(false, "Lamp A (1/6)").size(), 2u);

    // per node: the sender's success share and retries, the members' answer times
    const auto nodes = texts.NodeSummary();
    const auto find = [&nodes](const std::string& name) {
        for (const auto& s : nodes)
            if (s.name == name)
                return s;
        return STransactionSummary{};
    };
    const STransactionSummary sensor = find("Sensor (1/5)");
    EXPECT_EQ(sensor.sent, 2u);
    EXPECT_EQ(sensor.decided, 1u);  // the second is still open
    EXPECT_EQ(sensor.succeeded, 0u);
    EXPECT_EQ(sensor.retries, 2u);
    EXPECT_EQ(find("Lamp B (1/8)").received, 1u);
    EXPECT_EQ(find("Lamp B (1/8)").answers, 0u);
    EXPECT_EQ(find("Lamp C (1/9)").maxMs, 30);
    EXPECT_EQ(find("Lamp A (1/6)").received, 2u);
    EXPECT_EQ(CTransactionTexts::NodeSummaryRow(sensor),
              (std::vector<std::string>{"Sensor (1/5)", "2", "0", "0.0", "1.00", "0", "", ""}));

    const auto bindings = texts.BindingSummary();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].name, "Sensor (1/5) -> Lamp A (1/6): nvoTemp");
    EXPECT_EQ(bindings[1].name, "Sensor (1/5) -> group 7: nvoTemp");
    EXPECT_EQ(bindings[1].maxMs, 30);
}

TEST_F(CTrackerWithNodes, RepeatCountComesFromTheAddressEntry)
{
    const CmyList<CLON_Packet> list = Capture({
        {ToGroup(0, 1, 5, 7, 0x11, kUpdate, 0x00), 0},
        {ToGroup(0, 1, 5, 7, 0x11, kUpdate, 0x00), 64},
    });
    CTransactionTracker tracker(m_lookups.Lookups(), &m_nodes);
    tracker.Rebuild(list);
    ASSERT_EQ(tracker.GetTransactions().size(), 1u);
    EXPECT_EQ(CTransactionTexts::OutcomeText(tracker.GetTransactions().front()), "open");
    EXPECT_EQ(tracker.GetTransactions().front().expected, 4);

    // A first copy that announces its repeats is believed over the entry: a sender may
    // reach the destination through several entries with other repeat counts.
    const CmyList<CLON_Packet> announced = Capture({
        {ToGroup(0, 1, 5, 7, 0x11, kUpdate, 0x01), 0},
        {ToGroup(0, 1, 5, 7, 0x11, kUpdate, 0x00), 64},
    });
    tracker.Rebuild(announced);
    ASSERT_EQ(tracker.GetTransactions().size(), 1u);
    EXPECT_EQ(tracker.GetTransactions().front().expected, 2);
    EXPECT_EQ(CTransactionTexts::OutcomeText(tracker.GetTransactions().front()), "repeats 2 of 2");
}

TEST(TransactionTexts, TableAndSummaryForms)
{
    const CmyList<CLON_Packet> list = Capture({
        {ToNode(0, 1, 5, 1, 6, 0x03, {0x62, 0x01}), 0},
        {Answer(0, 1, 6, 1, 5, 3), 12},
        {ToNode(0, 1, 6, 1, 5, 0x04, {0x61, 0x00}), 20},
        {kLater, 10000},
    });
    CTransactionTracker tracker;
    tracker.Rebuild(list);
    const CTransactionTexts texts(tracker);
    EXPECT_EQ(texts.TableText(texts.Select(true), false),
              "No.\tStart\tService\tTID\tSource\tDestination\tCarries\tTx\tAnswered\tMissing\tOutcome\t"
              "First answer ms\tLast answer ms\tBad frames\tPackets\n"
              "2\t10:00:00.020\tACKD\t4\t1/6\t1/5\tQuery ID\t1\t0 of 1\t1/5\tno answer\t\t\t\t3\n");
    EXPECT_EQ(texts.SummaryText(true),
              "Nodes\r\n"
              "Node,Sent,Received,Success %,Retries per transaction,Answers,Mean response ms,Max response ms\r\n"
              "1/5,1,1,100.0,0.00,0,,\r\n"
              "1/6,1,1,0.0,0.00,1,12.0,12\r\n"
              "\r\n"
              "Bindings\r\n"
              "Binding,Transactions,Success %,Retries per transaction,Mean response ms,Max response ms\r\n"
              "1/5 -> 1/6: Respond to Query,1,100.0,0.00,12.0,12\r\n"
              "1/6 -> 1/5: Query ID,1,0.0,0.00,,\r\n");
    const auto seconds = texts.FailedPerSecond();
    ASSERT_EQ(seconds.size(), 1u);
    EXPECT_EQ(seconds[0].decided, 2u);
    EXPECT_EQ(seconds[0].failed, 1u);
}

TEST(TransactionFollower, AddsAppendedPacketsAndRebuildsAfterDeletion)
{
    CAppContext context;
    CKuvDoc doc(context);
    CTransactionFollower follower(doc);
    int changes = 0;
    follower.onChanged = [&changes] { ++changes; };

    CmyList<CLON_Packet> steps = Capture({
        {ToNode(0, 1, 5, 1, 6, 0x03), 0},
        {Answer(0, 1, 6, 1, 5, 3), 12},
        {ToNode(0, 1, 5, 1, 7, 0x04), 20},
    });
    doc.GetPacketList().AddTail(std::make_unique<CLON_Packet>(*steps.GetAt(0)));
    doc.UpdatePacketView();
    ASSERT_EQ(follower.Tracker().GetTransactions().size(), 1u);
    EXPECT_EQ(follower.Tracker().GetTransactions()[0].outcome, ETransactionOutcome::kOpen);

    doc.GetPacketList().AddTail(std::make_unique<CLON_Packet>(*steps.GetAt(1)));
    doc.GetPacketList().AddTail(std::make_unique<CLON_Packet>(*steps.GetAt(2)));
    EXPECT_TRUE(follower.Sync());
    ASSERT_EQ(follower.Tracker().GetTransactions().size(), 2u);
    EXPECT_EQ(follower.Tracker().GetTransactions()[0].outcome, ETransactionOutcome::kComplete);

    doc.DeletePackets(1);
    doc.UpdatePacketView();
    EXPECT_EQ(changes, 2);
    // the ACK alone is an answer whose request the capture no longer holds
    ASSERT_EQ(follower.Tracker().GetTransactions().size(), 2u);
    EXPECT_EQ(follower.Tracker().GetTransactions()[0].outcome, ETransactionOutcome::kRequestNotSeen);
}

}  // namespace
