#pragma once
// Ground truth of the channel: every transaction the nodes carried out, as it went on the
// wire — the copies sent and how many of them were damaged, who answered, the frames a node
// could not take, and how the sender ended it. One tab-separated text line per transaction.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/channel/lon_frame.h"
#include "sim/channel/sim_node.h"

namespace kuvsim {

struct TxLogAnswer {
    std::string name;  // the responder
    uint8_t subnet = 0, node = 0;
    int member = -1;       // group member number; -1 for a unicast answer
    uint64_t firstUs = 0;  // end of its first good answer frame on the wire
};

struct TxLogRecord {
    uint64_t number = 0;
    const CSimNode* sender = nullptr;
    std::string senderName;
    LonDomain domain;
    uint8_t srcSubnet = 0, srcNode = 0;
    SendAddress destination;
    uint8_t service = kServiceAckd;
    bool priority = false;
    bool authenticated = false;
    uint8_t tid = 0;
    std::vector<uint8_t> apdu;
    int expected = 0;      // answers the sender waits for
    uint64_t begunUs = 0;  // the first copy was queued
    uint64_t startUs = 0;  // end of the first copy on the wire; 0 before
    int copies = 0;        // message copies on the wire (REMINDER frames apart)
    int reminders = 0;
    int damagedCopies = 0;  // copies damaged on the wire (collision, noise, fragment)
    int damagedOther = 0;   // damaged reminders and answers
    int missed = 0;         // good frames of it that a node addressed could not take
    int late = 0;           // good answers after the sender had ended it
    std::vector<TxLogAnswer> answers;
    std::vector<std::string> missing;  // who was expected and did not answer
    bool ended = false;
    bool success = false;
    int received = 0;  // answers the sender itself took
    uint64_t endUs = 0;

    bool Damaged() const { return damagedCopies + damagedOther > 0; }
};

// The header line and one line of a record; timeOfDay turns a channel time into
// "h:mm:ss.mmm" as the analyzer stamps its packets.
const std::string& TxLogHeader();
std::string TxLogLine(const TxLogRecord& record, const std::function<std::string(uint64_t)>& timeOfDay);
std::string TxLogDestination(const SendAddress& destination);

}  // namespace kuvsim
