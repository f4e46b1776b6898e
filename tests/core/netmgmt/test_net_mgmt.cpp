#include "tests/core/netmgmt/fake_link.h"

#include "core/app/app_context.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::uint8_t kNodeId[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

Bytes Data(const Bytes& sent)
{
    return Bytes(sent.begin() + 16, sent.end());
}

// Answers every request with the given messages, their tags counted from the request's
// (0 is the request's own tag, 3 the tag three transactions on).
CFakeLink::Responder Retagged(std::vector<Bytes> incoming)
{
    return [incoming](const Bytes& sent) {
        std::vector<Bytes> out = incoming;
        for (Bytes& m : out)
            if (m.size() > 2)
                m[2] = static_cast<std::uint8_t>((m[2] & 0xF0) | ((m[2] + sent[2]) & 0x0F));
        return out;
    };
}

class NetMgmtTest : public ::testing::Test {
protected:
    NetMgmtTest() : link(clock), nm(&link, timers)
    {
        std::uint8_t identity[14] = {};
        std::copy(kNodeId, kNodeId + 6, identity);
        node.SetIdentity(identity);
        node.ReadOnlyImage()[25] = 0xB0;  // large network buffers: 32-byte chunks
    }

    // Every request is answered with its success code, the data answer(sent) and a
    // completion event 1.
    void AnswerAll(std::function<Bytes(const Bytes& sent)> answer)
    {
        link.m_responder = [answer](const Bytes& sent) -> std::vector<Bytes> {
            const int tag = sent[2] & 0x0F;
            const int code = CNetMgmt::ExpectedResponseCode(sent[16]);
            if (sent[0] == CNetMgmt::kCmdLocal)
                return {ResponseMessage(tag, code, answer(sent), 1, 0x26)};
            return {ResponseMessage(tag, code, answer(sent)), CompletionMessage(tag, 1)};
        };
    }

    CTestClock clock;
    CFakeLink link;
    CTransactionTimers timers;
    CNetMgmt nm;
    CNeuron node;
};

TEST_F(NetMgmtTest, ReadMemoryMessageBytes)
{
    AnswerAll([](const Bytes&) { return Bytes(6, 0xAA); });
    std::uint8_t dest[6] = {};
    ASSERT_TRUE(nm.NmReadMemory(&node, 1, 0, 6, dest));
    ASSERT_TRUE(nm.NmReadMemory(nullptr, 1, 0, 6, dest));
    ASSERT_EQ(link.m_sent.size(), 2u);
    const Bytes remote{0x12, 0x13, 0x60, 0x08, 0x05, 0x02, 0x00, 0x43, 0x08, 0x00, 0x01,
                       0x02, 0x03, 0x04, 0x05, 0x06, 0x6D, 0x01, 0x00, 0x00, 0x06};
    EXPECT_EQ(link.m_sent[0], remote);
    Bytes local = remote;
    local[0] = 0x22;
    local[2] = 0x61;  // the next transaction's tag
    std::fill(local.begin() + 10, local.begin() + 16, 0);
    EXPECT_EQ(link.m_sent[1], local);
    EXPECT_EQ(dest[5], 0xAA);

    // The timers are read at every build.
    timers = {5, 6, 7, 9};
    ASSERT_TRUE(nm.NmReadMemory(&node, 1, 0, 6, dest));
    EXPECT_EQ(link.m_sent[2][7], 0x65);
    EXPECT_EQ(link.m_sent[2][8], 0x97);
}

TEST_F(NetMgmtTest, BroadcastAndFixedNeuronIdForms)
{
    ASSERT_TRUE(nm.BuildNetMessage(2));
    nm.AddressBroadcast(7);
    nm.SetService(CNetMgmt::kServiceUnackedRepeat);
    nm.SetTag(1);
    const std::uint8_t data[2] = {0x62, 0x01};
    nm.SetData(data, 2);
    const Bytes expected{0x12, 16, 0x21, 0x08, 2, 3, 0, 0x43, 0x05, 7, 0, 0, 0, 0, 0, 0, 0x62, 0x01};
    EXPECT_EQ(Bytes(nm.Outgoing(), nm.Outgoing() + nm.OutgoingLength()), expected);

    nm.AddressByNeuronIdFixed(kNodeId, 9);
    EXPECT_EQ(nm.Outgoing()[5], 2);
    EXPECT_EQ(nm.Outgoing()[7], 0x43);
    EXPECT_EQ(nm.Outgoing()[8], 0x05);
    EXPECT_EQ(nm.Outgoing()[9], 9);
    EXPECT_EQ(nm.Outgoing()[15], 0x06);

    EXPECT_FALSE(nm.BuildNetMessage(CNetMgmt::kMaxData + 1));
    EXPECT_TRUE(nm.BuildNetMessage(CNetMgmt::kMaxData));
    EXPECT_EQ(nm.OutgoingLength(), CNetMgmt::kOutSize);
}

TEST(NetMgmtCodes, ExpectedAndFailureCodes)
{
    struct Case {
        int request, success, failure;
    } cases[] = {
        {0x73, 0x33, 0x13}, {0x51, 0x31, 0x11}, {0x7D, 0x3D, 0x1D}, {0x6D, 0x2D, 0x0D}, {0x61, 0x21, 0x01},
        {0x54, 0x34, 0x14}, {0x7E, 0x7E, 0x5E}, {0x55, 0x55, 0x55}, {0x50, 0x50, 0x50}, {0x60, 0x60, 0x40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CNetMgmt::ExpectedResponseCode(c.request), c.success) << std::hex << c.request;
        EXPECT_EQ(CNetMgmt::FailureResponseCode(c.request), c.failure) << std::hex << c.request;
    }
}

TEST_F(NetMgmtTest, ChunkedReadsAndWrites)
{
    // Echo back count bytes whose values are the low address byte + i.
    AnswerAll([](const Bytes& sent) {
        Bytes out;
        if (sent[16] == 0x6D)
            for (int i = 0; i < sent[20]; ++i)
                out.push_back(static_cast<std::uint8_t>(sent[19] + i));
        if (sent[16] == 0x72)
            for (int i = 0; i < sent[19]; ++i)
                out.push_back(static_cast<std::uint8_t>(sent[18] + i));
        return out;
    });
    struct Case {
        const char* what;
        std::uint8_t netBufOut;
        std::function<bool(std::uint8_t*)> run;
        std::vector<Bytes> requests;  // data of each request
    } cases[] = {
        {"small buffers",
         0x20,
         [&](std::uint8_t* d) { return nm.NmReadMemory(&node, 2, 0x0100, 40, d); },
         {{0x6D, 2, 0x01, 0x00, 16}, {0x6D, 2, 0x01, 0x10, 16}, {0x6D, 2, 0x01, 0x20, 8}}},
        {"large buffers",
         0xB0,
         [&](std::uint8_t* d) { return nm.NmReadMemory(&node, 2, 0x0100, 40, d); },
         {{0x6D, 2, 0x01, 0x00, 32}, {0x6D, 2, 0x01, 0x20, 8}}},
        {"local",
         0x20,
         [&](std::uint8_t* d) { return nm.NmReadMemory(nullptr, 0, 0x0100, 40, d); },
         {{0x6D, 0, 0x01, 0x00, 32}, {0x6D, 0, 0x01, 0x20, 8}}},
        {"self-id absolute",
         0xB0,
         [&](std::uint8_t* d) { return nm.NmReadSelfId(&node, 0x4000, 0x10, 40, d); },
         {{0x6D, 0, 0x40, 0x10, 32}, {0x6D, 0, 0x40, 0x30, 8}}},
        {"self-id query",
         0xB0,
         [&](std::uint8_t* d) { return nm.NmReadSelfId(&node, 0xFFFF, 0x10, 40, d); },
         {{0x72, 0x00, 0x10, 32}, {0x72, 0x00, 0x30, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.m_sent.clear();
        node.ReadOnlyImage()[25] = c.netBufOut;
        std::uint8_t dest[40] = {};
        ASSERT_TRUE(c.run(dest));
        ASSERT_EQ(link.m_sent.size(), c.requests.size());
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(Data(link.m_sent[i]), c.requests[i]);
            EXPECT_EQ(link.m_sent[i][4], c.requests[i].size());
        }
        const int low = c.requests[0][c.requests[0][0] == 0x72 ? 2 : 3];
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(dest[i], low + i) << i;
    }

    link.m_sent.clear();
    std::uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(nm.NmWriteMemory(&node, 0, 0x2000, 20, data, 1));
    ASSERT_EQ(link.m_sent.size(), 3u);
    EXPECT_EQ(Data(link.m_sent[0]), (Bytes{0x6E, 0, 0x20, 0x00, 8, 1, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Data(link.m_sent[1]), (Bytes{0x6E, 0, 0x20, 0x08, 8, 1, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(Data(link.m_sent[2]), (Bytes{0x6E, 0, 0x20, 0x10, 4, 1, 16, 17, 18, 19}));
    EXPECT_EQ(link.m_sent[2][4], 10);
}

TEST_F(NetMgmtTest, ChunkedReadStopsAtFirstFailure)
{
    int calls = 0;
    link.m_responder = [&](const Bytes& sent) -> std::vector<Bytes> {
        const int tag = sent[2] & 0x0F;
        if (++calls == 2)
            return {ResponseMessage(tag, 0x0D), CompletionMessage(tag, 1)};
        return {ResponseMessage(tag, 0x2D, Bytes(sent[20], 0x55)), CompletionMessage(tag, 1)};
    };
    std::uint8_t dest[80] = {};
    EXPECT_FALSE(nm.NmReadMemory(&node, 1, 0, 80, dest));
    EXPECT_EQ(link.m_sent.size(), 2u);
    EXPECT_EQ(dest[31], 0x55);  // the first chunk stays
    EXPECT_EQ(dest[32], 0x00);

    // A success response that carries fewer bytes than asked for fails the chunk.
    link.m_sent.clear();
    link.m_responder = [&](const Bytes& sent) -> std::vector<Bytes> {
        const int tag = sent[2] & 0x0F;
        return {ResponseMessage(tag, 0x2D, Bytes(3, 0x66)), CompletionMessage(tag, 1)};
    };
    EXPECT_FALSE(nm.NmReadMemory(&node, 1, 0, 6, dest));
}

TEST_F(NetMgmtTest, FetchNvFormsAndPoll)
{
    Bytes value{0x12, 0x34};
    AnswerAll([&](const Bytes& sent) {
        Bytes out(sent.begin() + 17, sent.end());  // echoed index field
        out.insert(out.end(), value.begin(), value.end());
        return out;
    });
    for (int index : {300, 254}) {
        link.m_sent.clear();
        CNetVar* nv = node.GetOrCreateNetVar(index);
        const std::uint8_t fixed[3] = {2, 0, 0};
        nv->SetFixed(fixed);
        ASSERT_TRUE(nv->Poll(nm));
        ASSERT_EQ(link.m_sent.size(), 1u);
        EXPECT_EQ(Data(link.m_sent[0]), index == 300 ? (Bytes{0x73, 0xFF, 0x01, 0x2C}) : (Bytes{0x73, 0xFE}));
        EXPECT_EQ(nv->GetValue()[0], 0x12);
        EXPECT_EQ(nv->GetValue()[1], 0x34);
    }

    // The destination receives at most size - 1 bytes after the code.
    std::uint8_t small[3] = {0, 0, 0xEE};
    int received = -1;
    ASSERT_TRUE(nm.NmFetchNv(&node, 300, small, 3, &received));
    EXPECT_EQ(received, 2);
    EXPECT_EQ(small[0], 0xFF);
    EXPECT_EQ(small[1], 0x01);
    EXPECT_EQ(small[2], 0xEE);

    // A value shorter than the NV's length does not replace the old value.
    value = {0x99};
    EXPECT_FALSE(node.GetNetVar(300)->Poll(nm));
    EXPECT_EQ(node.GetNetVar(300)->GetValue()[0], 0x12);
}

TEST_F(NetMgmtTest, ResponseMatching)
{
    // tags counted from the request's
    struct Case {
        const char* what;
        std::vector<Bytes> incoming;
        int completion;
        int responseLength;  // NmRequest result
        int firstByte;
    } cases[] = {
        {"accepted", {ResponseMessage(0, 0x31, {7}), CompletionMessage(0, 1)}, 1, 2, 7},
        {"other tag", {ResponseMessage(3, 0x31, {7}), CompletionMessage(0, 1)}, 1, 0, 0},
        {"completion field set", {ResponseMessage(0, 0x31, {7}, 1), CompletionMessage(0, 1)}, 1, 0, 0},
        {"failure code", {ResponseMessage(0, 0x11), CompletionMessage(0, 1)}, 1, 0, 0},
        {"other code", {ResponseMessage(0, 0x2D, {7}), CompletionMessage(0, 1)}, 1, 0, 0},
        {"two accepted",
         {ResponseMessage(0, 0x31, {7}), ResponseMessage(0, 0x31, {8, 9}), CompletionMessage(0, 1)},
         1,
         3,
         8},
        {"completion failed", {ResponseMessage(0, 0x31, {7}), CompletionMessage(0, 2)}, 2, 0, 0},
        {"receive fails", {ResponseMessage(0, 0x31, {7}), Bytes{}}, 0, 0, 0},
        {"no completion", {ResponseMessage(0, 0x31, {7})}, 0, 0, 0},
        // the answer and completion event of the transaction before, late: not this one's
        {"late answer of the one before",
         {ResponseMessage(15, 0x31, {9}), CompletionMessage(15, 1), ResponseMessage(0, 0x31, {7}),
          CompletionMessage(0, 1)},
         1,
         2,
         7},
        {"late failure of the one before",
         {CompletionMessage(15, 2), ResponseMessage(0, 0x31, {7}), CompletionMessage(0, 1)},
         1,
         2,
         7},
        // completion code 0 and no response bit: a message to the analyzer's node
        {"incoming message",
         {Bytes{0x18, 15, 0x00, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x31}, ResponseMessage(0, 0x31, {7}),
          CompletionMessage(0, 1)},
         1,
         2,
         7},
        {"truncated response",
         {Bytes{0x16, 20, 0x00, 0x01, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, CompletionMessage(0, 1)},
         1,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.m_responder = Retagged(c.incoming);
        link.m_queue.clear();

        nm.BuildNetMessage(1);
        nm.AddressByNeuronId(kNodeId);
        const std::uint8_t code = 0x51;
        nm.SetData(&code, 1);
        EXPECT_EQ(nm.TransactRemote(), c.completion);
        if (c.completion == 1 && c.responseLength == 0) {
            EXPECT_EQ(nm.ResponseDataLength(), 0);
        }

        link.m_queue.clear();
        std::uint8_t buffer[64] = {0x51};
        EXPECT_EQ(nm.NmRequest(&node, buffer, 1, sizeof buffer), c.responseLength);
        if (c.responseLength) {
            EXPECT_EQ(buffer[0], 0x31);
            EXPECT_EQ(buffer[1], c.firstByte);
        }
    }
}

TEST_F(NetMgmtTest, EveryTransactionHasItsOwnTagAndLateAnswersAreTraced)
{
    std::vector<std::string> trace;
    link.SetTrace([&](const std::string& line) { trace.push_back(line); });
    AnswerAll([](const Bytes&) { return Bytes{1}; });
    std::vector<int> tags;
    for (int i = 0; i < 17; ++i) {
        std::uint8_t buffer[8] = {0x51};
        ASSERT_EQ(nm.NmRequest(i % 2 ? nullptr : &node, buffer, 1, sizeof buffer), 2);
        tags.push_back(link.m_sent.back()[2] & 0x0F);
    }
    // remote and local alike, through all sixteen and round again
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
    EXPECT_TRUE(trace.empty());

    // The request after one given up on (tag 0) gets that one's late answer first.
    link.m_responder = [](const Bytes& sent) -> std::vector<Bytes> {
        const int tag = sent[2] & 0x0F;
        return {ResponseMessage(tag - 1, 0x2D, {0xEE}), CompletionMessage(tag - 1, 1),
                ResponseMessage(tag, 0x2D, {0x42}), CompletionMessage(tag, 1)};
    };
    std::uint8_t byte = 0;
    ASSERT_TRUE(nm.NmReadMemory(&node, 2, 0, 1, &byte));
    EXPECT_EQ(byte, 0x42);
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "discarded a late response of an earlier transaction (tag 0, waiting for tag 1)",
                         "discarded a late completion event of an earlier transaction (tag 0, waiting for tag 1)"}));
}

TEST_F(NetMgmtTest, LyingCountsStayInsideTheBuffers)
{
    // A response whose data length claims more than its count carries.
    Bytes lying = ResponseMessage(0, 0x2D, {1, 2, 3});
    lying[4] = 200;
    link.m_responder = Retagged({lying, CompletionMessage(0, 1)});
    std::uint8_t buffer[300] = {0x6D, 1, 0, 0, 3};
    EXPECT_EQ(nm.NmRequest(&node, buffer, 5, sizeof buffer), 4);

    // A response longer than the caller's buffer is cut to it.
    link.m_responder = Retagged({ResponseMessage(0, 0x2D, Bytes(200, 1)), CompletionMessage(0, 1)});
    std::uint8_t small[8] = {0x6D, 1, 0, 0, 3};
    EXPECT_EQ(nm.NmRequest(&node, small, 5, sizeof small), 8);

    EXPECT_EQ(nm.NmRequest(&node, small, 0, sizeof small), 0);
    EXPECT_EQ(nm.NmRequest(&node, nullptr, 5, 8), 0);
}

TEST_F(NetMgmtTest, DeadlinesUseTheTickNotTheLinksTimeout)
{
    // Nothing ever arrives: the fake advances the clock by each wait's time-out.
    link.m_responder = nullptr;
    const std::uint32_t start = clock.TickMs();
    nm.BuildNetMessage(1);
    nm.AddressByNeuronId(kNodeId);
    EXPECT_EQ(nm.TransactRemote(), 0);
    EXPECT_GE(clock.TickMs() - start, CNetMgmt::kRemoteDeadlineMs);
    EXPECT_LT(clock.TickMs() - start, CNetMgmt::kRemoteDeadlineMs + 500);

    const std::uint32_t localStart = clock.TickMs();
    nm.SetLocal();
    EXPECT_EQ(nm.TransactLocal(), 2);
    EXPECT_GE(clock.TickMs() - localStart, CNetMgmt::kLocalDeadlineMs);
    EXPECT_LT(clock.TickMs() - localStart, CNetMgmt::kLocalDeadlineMs + 500);

    // A stream of "nothing waiting" answers that never advance time ends at the deadline.
    link.m_responder = [&](const Bytes&) {
        std::vector<Bytes> out;
        for (int i = 0; i < 20; ++i)
            out.push_back(ResponseMessage(5, 0x31));
        return out;
    };
    clock.AdvanceTicks(0);
    EXPECT_EQ(nm.TransactRemote(), 0);
}

TEST_F(NetMgmtTest, LocalTransactions)
{
    struct Case {
        const char* what;
        std::vector<Bytes> incoming;
        int result;  // NmRequest length
    } cases[] = {
        {"accepted", {ResponseMessage(0, 0x2D, {1, 2, 3, 4, 5, 6}, 1, 0x26)}, 7},
        {"other queue skipped", {ResponseMessage(0, 0x2D, {9}, 1, 0x28), ResponseMessage(0, 0x2D, {1}, 1, 0x26)}, 2},
        {"failure code", {ResponseMessage(0, 0x0D, {}, 1, 0x26), ResponseMessage(0, 0x2D, {1}, 1, 0x26)}, 0},
        {"other code skipped", {ResponseMessage(0, 0x31, {}, 1, 0x26), ResponseMessage(0, 0x2D, {1}, 1, 0x26)}, 2},
        {"completion field 2", {ResponseMessage(0, 0x2D, {1}, 2, 0x26)}, 0},
        {"late answer of the one before",
         {ResponseMessage(15, 0x2D, {9}, 1, 0x26), ResponseMessage(0, 0x2D, {1}, 1, 0x26)},
         2},
        {"receive fails", {Bytes{}}, 0},
        {"no answer", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.m_responder = Retagged(c.incoming);
        link.m_queue.clear();
        std::uint8_t buffer[64] = {0x6D, 0x01, 0x00, 0x00, 0x06};
        EXPECT_EQ(nm.NmRequest(nullptr, buffer, 5, sizeof buffer), c.result);
        EXPECT_EQ(link.m_sent.back()[0], 0x22);
    }
}

TEST_F(NetMgmtTest, SendFailureAndNoLink)
{
    link.m_failSend = true;
    nm.BuildNetMessage(1);
    EXPECT_EQ(nm.TransactRemote(), 0);
    EXPECT_EQ(nm.TransactLocal(), 2);
    EXPECT_EQ(link.m_receives, 0);

    CNetMgmt none(nullptr, timers);
    std::uint8_t buffer[8] = {0x51};
    EXPECT_EQ(none.NmRequest(&node, buffer, 1, sizeof buffer), 0);
    EXPECT_EQ(none.NmRequest(nullptr, buffer, 1, sizeof buffer), 0);
    EXPECT_FALSE(none.NmSendUnacked(&node, buffer, 1));
    std::uint8_t id[6];
    EXPECT_FALSE(none.NmQueryInterfaceId(id));
}

TEST_F(NetMgmtTest, SendUnackedUsesUnacknowledgedService)
{
    link.m_responder = [](const Bytes& sent) -> std::vector<Bytes> { return {CompletionMessage(sent[2] & 0x0F, 1)}; };
    const std::uint8_t wink[1] = {0x70};
    EXPECT_TRUE(nm.NmSendUnacked(&node, wink, 1));
    EXPECT_EQ(link.m_sent.back()[2] & 0xF0, 0x40);
    link.m_responder = [](const Bytes& sent) -> std::vector<Bytes> { return {CompletionMessage(sent[2] & 0x0F, 2)}; };
    EXPECT_FALSE(nm.NmSendUnacked(&node, wink, 1));
}

TEST_F(NetMgmtTest, OwnNeuronIdAndInterfaceIdThroughLocalRequests)
{
    CNetMgmt::InstallLocalRequest(link, timers);
    AnswerAll([](const Bytes& sent) {
        if (sent[16] == 0x7D)
            return Bytes{0x01, 0x02, 0x03, 0x04, 0x05};
        return Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    });
    ASSERT_TRUE(link.ReadOwnNeuronId());
    EXPECT_EQ(link.GetOwnNeuronIdText(), "A1A2A3A4A5A6");
    EXPECT_EQ(Data(link.m_sent.back()), (Bytes{0x6D, 0x01, 0x00, 0x00, 0x06}));
    EXPECT_EQ(link.m_sent.back()[0], 0x22);

    std::uint8_t id[6] = {};
    ASSERT_TRUE(nm.NmQueryInterfaceId(id));
    EXPECT_EQ(Data(link.m_sent.back()), (Bytes{0x7D, 0x01, 0x01}));
    EXPECT_EQ(Bytes(id, id + 6), (Bytes{0x3D, 0x01, 0x02, 0x03, 0x04, 0x05}));
}

TEST(NetMgmtContext, UsesTheContextsLinkAndTimers)
{
    CAppContext context;
    CNetMgmt nm(context);
    EXPECT_EQ(nm.GetLink(), nullptr);
    std::uint8_t buffer[8] = {0x51};
    EXPECT_EQ(nm.NmRequest(nullptr, buffer, 1, sizeof buffer), 0);
    context.Timers().retry = 7;
    nm.BuildNetMessage(0);
    nm.AddressByNeuronId(kNodeId);
    EXPECT_EQ(nm.Outgoing()[7], 0x47);
}

}  // namespace
