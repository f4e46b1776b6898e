#pragma once
// A node behind the fake link for the node command tests: every request gets its success
// code and the data of answer(code, data); unacknowledged messages get their completion
// event. answer returning std::nullopt leaves the request without an answer.

#include "tests/core/netmgmt/fake_link.h"

#include "core/netmgmt/net_mgmt.h"

#include <optional>

using Answer = std::function<std::optional<Bytes>(const Bytes& data)>;

inline Bytes RequestData(const Bytes& sent)
{
    return sent.size() > 16 ? Bytes(sent.begin() + 16, sent.end()) : Bytes();
}

inline void AnswerRequests(CFakeLink& link, Answer answer)
{
    link.m_responder = [answer](const Bytes& sent) -> std::vector<Bytes> {
        const int tag = sent[2] & 0x0F;
        const Bytes data = RequestData(sent);
        const bool unacked = ((sent[2] >> 5) & 3) == CNetMgmt::kServiceUnacked;
        const std::optional<Bytes> reply = answer(data);
        if (!reply)
            return {};
        if (unacked)
            return {CompletionMessage(tag, 1)};
        const int code = CNetMgmt::ExpectedResponseCode(data.empty() ? 0 : data[0]);
        if (sent[0] == CNetMgmt::kCmdLocal)
            return {ResponseMessage(tag, code, *reply, 0, 0x26)};
        return {ResponseMessage(tag, code, *reply), CompletionMessage(tag, 1)};
    };
}

// The data part of every message sent, in order.
inline std::vector<Bytes> SentData(const CFakeLink& link)
{
    std::vector<Bytes> out;
    for (const Bytes& b : link.m_sent)
        out.push_back(RequestData(b));
    return out;
}
