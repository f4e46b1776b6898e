/*
 * Turns one transaction record into a tab-separated text line and supplies the header line that
 * names its columns. TxLogLine first works out the texts for service, answers, missing members,
 * outcome and delays, then lists the twenty fields in column order and joins them. That order has
 * to match the header, because nothing compares the two. No state is kept between calls and the
 * record is left unchanged.
 */
#include "sim/channel/transaction_log.h"

#include <algorithm>

namespace kuvsim {
namespace {

std::string Address(uint8_t subnet, uint8_t node)
{
    return std::to_string(subnet) + "/" + std::to_string(node);
}

// Rounds to the nearest millisecond by adding half of one first: 1499 us gives 1 and 1500 us gives
// 2. An end before the start gives 0, as the unsigned difference would wrap.
std::string Ms(uint64_t fromUs, uint64_t toUs)
{
    return toUs < fromUs ? "0" : std::to_string((toUs - fromUs + 500) / 1000);
}

}  // namespace

const std::string& TxLogHeader()
{
    static const std::string header =
        "No.\tStart\tSender\tSource\tDomain\tDestination\tService\tTID\tCarries\tTx\tTx damaged\tOther damaged\t"
        "Missed\tAnswered\tMissing\tOutcome\tFirst answer ms\tLast answer ms\tEnd ms\tLate answers";
    return header;
}

std::string TxLogDestination(const SendAddress& a)
{
    switch (a.type) {
    case SendAddress::Group: return "group " + std::to_string(a.group);
    case SendAddress::SubnetNode: return Address(a.subnet, a.node);
    case SendAddress::Broadcast: return a.subnet ? "broadcast subnet " + std::to_string(a.subnet) : "broadcast";
    case SendAddress::ById: return "NID " + HexBytes(a.nid.data(), a.nid.size(), "");
    case SendAddress::None: break;
    }
    return "-";
}

std::string TxLogLine(const TxLogRecord& r, const std::function<std::string(uint64_t)>& timeOfDay)
{
    // Before a first copy has finished on the wire startUs is 0, so the time it was queued stands
    // in, here and as the base of the delays below.
    const uint64_t start = r.startUs ? r.startUs : r.begunUs;
    std::string service = r.service == kServiceRequest     ? "REQUEST"
                          : r.service == kServiceUnackdRpt ? "UNACKD_RPT"
                                                           : "ACKD";
    if (r.priority)
        service += " priority";
    if (r.authenticated)
        service += " authenticated";

    std::string answered;
    if (r.service != kServiceUnackdRpt) {
        answered = std::to_string(r.answers.size()) + " of " + std::to_string(r.expected);
        // The record is const, so a copy is sorted, by member number and then by time. Unicast
        // answers carry -1 and come first, without a "#" number.
        std::vector<TxLogAnswer> sorted = r.answers;
        std::sort(sorted.begin(), sorted.end(), [](const TxLogAnswer& a, const TxLogAnswer& b) {
            return a.member != b.member ? a.member < b.member : a.firstUs < b.firstUs;
        });
        for (size_t i = 0; i < sorted.size(); ++i) {
            const TxLogAnswer& a = sorted[i];
            answered += i ? ", " : ": ";
            if (a.member >= 0)
                answered += "#" + std::to_string(a.member) + " ";
            answered += a.name + " (" + Address(a.subnet, a.node) + ")";
        }
    }
    std::string missing;
    for (const std::string& m : r.missing)
        missing += (missing.empty() ? "" : ", ") + m;

    std::string outcome;
    // The tests run from the strongest case down. The last one uses received, what the sender
    // itself took, so "no answer" can stand beside a filled Answered column.
    if (r.copies == 0)
        outcome = "not sent";
    else if (r.service == kServiceUnackdRpt)
        outcome = "repeats " + std::to_string(r.copies) + " of " + std::to_string(r.destination.retry + 1);
    else if (r.success)
        outcome = r.copies > 1 ? "answered after retries" : "complete";
    else
        outcome = r.received > 0 ? "incomplete" : "no answer";

    std::string first, last;
    if (!r.answers.empty()) {
        uint64_t lo = UINT64_MAX, hi = 0;
        for (const TxLogAnswer& a : r.answers) {
            lo = std::min(lo, a.firstUs);
            hi = std::max(hi, a.firstUs);
        }
        first = Ms(start, lo);
        last = Ms(start, hi);
    }
    const std::vector<std::string> fields = {
        std::to_string(r.number),
        timeOfDay(start),
        r.senderName,
        Address(r.srcSubnet, r.srcNode),
        r.domain.Text(),
        TxLogDestination(r.destination),
        service,
        std::to_string(r.tid),
        HexBytes(r.apdu),
        std::to_string(r.copies),
        std::to_string(r.damagedCopies),
        std::to_string(r.damagedOther),
        std::to_string(r.missed),
        answered,
        missing,
        outcome,
        first,
        last,
        r.ended ? Ms(start, r.endUs) : std::string(),
        std::to_string(r.late),
    };
    std::string line;
    // Empty fields still get their tab, which keeps the later columns in place.
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + fields[i];
    return line;
}

}  // namespace kuvsim
