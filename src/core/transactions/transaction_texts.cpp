/*
 * Turns tracked transactions into display strings, table rows and summaries. Row puts together the
 * cells of one transaction, while the summaries group transactions under the strings that
 * SourceText, DestinationText and NodeText build. Those strings are therefore keys as well as
 * labels: Involves compares them and NodeNames lists them, so a change of format changes filtering
 * and grouping too. Tracker state is read on each call and no result is kept. Where a lookup is
 * absent or finds nothing, the text falls back to an address, a member number or hex.
 */
#include "core/transactions/transaction_texts.h"

#include "core/netmgmt/node_db.h"
#include "core/packet/message_names.h"
#include "core/base/text_util.h"
#include "core/packet/nm_codes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {

std::string Address(int subnet, int node)
{
    return std::to_string(subnet) + "/" + std::to_string(node);
}

// Success share with one decimal: 3 succeeded of 4 decided gives "75.0". With nothing decided the
// cell stays empty, since "0.0" would read as total failure.
std::string Percent(const STransactionSummary& s)
{
    if (s.decided == 0)
        return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 100.0 * s.SuccessShare());
    return text;
}

std::string Fixed(double v, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Negative means no time was measured and gives an empty cell; 0 is a real time and prints as "0".
std::string Ms(int64_t ms)
{
    return ms < 0 ? std::string() : std::to_string(ms);
}

// Ends the line as well as joining the fields. Only CSV fields go through CsvField; the tab form
// takes them unchanged.
void AppendLine(std::string& out, const std::vector<std::string>& fields, bool csv)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += csv ? ',' : '\t';
        out += csv ? CsvField(fields[i]) : fields[i];
    }
    out += csv ? "\r\n" : "\n";
}

// Takes one response time into a summary. Times of 20 and 40 ms leave answers 2, totalMs 60 and
// maxMs 40, so the mean is 30.
void Add(STransactionSummary& s, int64_t ms)
{
    // An unmeasured time must not count as an answer, or it would pull the mean down.
    if (ms < 0)
        return;
    ++s.answers;
    s.totalMs += ms;
    s.maxMs = std::max(s.maxMs, ms);
}

}  // namespace

// The titles stand in transaction_column order, because Row fills its cells by those indexes. A
// new column needs its enum value and its title at the same position.
const std::vector<std::string>& CTransactionTexts::Columns()
{
    static const std::vector<std::string> columns = {
        "No.",    "Start",    "Service", "TID",     "Source",          "Destination",    "Carries",
        "Tx",     "Answered", "Missing", "Outcome", "First answer ms", "Last answer ms", "Bad frames",
        "Packets"};
    return columns;
}

// NodeSummaryRow lists its cells in this same order by hand; the two must change together.
const std::vector<std::string>& CTransactionTexts::NodeColumns()
{
    static const std::vector<std::string> columns = {
        "Node",           "Sent", "Received", "Success %", "Retries per transaction", "Answers", "Mean response ms",
        "Max response ms"};
    return columns;
}

// Same order as the cells of BindingSummaryRow.
const std::vector<std::string>& CTransactionTexts::BindingColumns()
{
    static const std::vector<std::string> columns = {
        "Binding", "Transactions", "Success %", "Retries per transaction", "Mean response ms", "Max response ms"};
    return columns;
}

std::string CTransactionTexts::ServiceText(const STransaction& t)
{
    std::string text;
    switch (t.service) {
    case ETransactionService::kAcknowledged: text = "ACKD"; break;
    case ETransactionService::kRequest: text = "REQUEST"; break;
    case ETransactionService::kRepeated: text = "UNACKD_RPT"; break;
    }
    if (t.priority)
        text += " priority";
    if (t.authenticated)
        text += " authenticated";
    return text;
}

// Most outcomes map to fixed words; complete and repeats-missing leave the switch because their
// text depends on the service.
std::string CTransactionTexts::OutcomeText(const STransaction& t)
{
    switch (t.outcome) {
    case ETransactionOutcome::kOpen: return "open";
    case ETransactionOutcome::kAfterRetries: return "answered after retries";
    case ETransactionOutcome::kIncomplete: return "incomplete";
    case ETransactionOutcome::kNoAnswer: return "no answer";
    case ETransactionOutcome::kRequestNotSeen: return "request not seen";
    case ETransactionOutcome::kComplete:
    case ETransactionOutcome::kRepeatsMissing: break;
    }
    if (t.service != ETransactionService::kRepeated)
        return "complete";
    // A repeated message has no answers to judge by, so the text counts copies seen: 2
    // transmissions of 3 expected gives "repeats 2 of 3", and an unknown expected count shows as
    // "?".
    return "repeats " + std::to_string(t.transmissions) + " of " + (t.expected > 0 ? std::to_string(t.expected) : "?");
}

std::string CTransactionTexts::NodeText(int domain, int subnet, int node) const
{
    const std::string address = Address(subnet, node);
    const SPacketLookups& lookups = m_tracker.GetLookups();
    const auto& domains = m_tracker.GetDomains();
    // domain is an index into the tracker's domain list. Without a valid index, or without both
    // lookups, only the bare address can be given.
    if (!lookups.nodes || !lookups.names || domain < 0 || static_cast<size_t>(domain) >= domains.size())
        return address;
    const STransactionDomain& d = domains[static_cast<size_t>(domain)];
    // A domain of length 0 has no ID bytes, so null is passed for the ID.
    const CNeuron* found = lookups.nodes->FindByAddress(subnet, node, d.length, d.length ? d.id : nullptr);
    if (!found)
        return address;
    const std::string name = lookups.names->GetDisplayName(*found);
    return name.empty() ? address : name + " (" + address + ")";
}

std::string CTransactionTexts::SourceText(const STransaction& t) const
{
    return NodeText(t.domain, t.srcSubnet, t.srcNode);
}

// The text follows the address format. Subnet/node destinations go through NodeText and so match
// the text the same node has as a source; a Neuron ID destination reads "Name (NID ...)" and does
// not.
std::string CTransactionTexts::DestinationText(const STransaction& t) const
{
    switch (t.addressFormat) {
    case kAddrBroadcast: return t.dstSubnet ? "broadcast subnet " + std::to_string(t.dstSubnet) : "broadcast";
    case kAddrGroup: return "group " + std::to_string(t.group);
    case kAddrSubnetNode: return NodeText(t.domain, t.dstSubnet, t.dstNode);
    case kAddrNeuronId: {
        const SPacketLookups& lookups = m_tracker.GetLookups();
        const CNeuron* found = lookups.nodes ? lookups.nodes->FindByNeuronId(t.neuronId) : nullptr;
        const std::string id = "NID " + BytesToHex(t.neuronId, 6);
        if (!found || !lookups.names)
            return id;
        return lookups.names->GetDisplayName(*found) + " (" + id + ")";
    }
    // Other formats still show the group when one is known (0 or above), otherwise nothing.
    default: return t.group >= 0 ? "group " + std::to_string(t.group) : std::string();
    }
}

std::string CTransactionTexts::CarriesText(const STransaction& t) const
{
    // The request says what was carried; when it was not captured, the response is the only source
    // left.
    const CLON_Packet& p = t.request.HasImage() ? t.request : t.response;
    const uint8_t* data = p.GetData();
    const int count = p.GetDataLength();
    if (!data || count <= 0)
        return std::string();
    // A first byte below 0x80 is a message code; from 0x80 on it starts a network variable
    // message.
    if (data[0] < 0x80) {
        const char* name = GetMessageName(data[0]);
        if (IsServicePinCode(data[0]))
            return "Service Pin";
        if (name)
            return name;
        char text[32];
        std::snprintf(text, sizeof text, "message %02X", data[0]);
        return text;
    }
    // The selector needs two bytes, so a single byte can only be shown raw.
    if (count < 2)
        return "NV " + BytesToHex(data, count);

    // The selector is 14 bits: the low six of the first byte, then the second byte. Bytes 81 23
    // and C1 23 both give 0123, as bit 0x40 is not part of it.
    const int selector = ((data[0] & 0x3F) << 8) | data[1];
    // Bit 0x40 alone does not make a poll here: the request itself must be present and sent with
    // request service.
    const bool poll = t.request.HasImage() && (data[0] & 0x40) && t.service == ETransactionService::kRequest;
    const SPacketLookups& lookups = m_tracker.GetLookups();
    const CNetVar* nv = nullptr;
    if (lookups.netVars) {
        // The sender's variables are searched first, then the receiver's, and the first match
        // gives the name and type.
        for (int which : {kWhichSource, kWhichDestination}) {
            // A group address does not name one destination node whose variables could be
            // searched.
            if (which == kWhichDestination && p.GetAddressFormat() == kAddrGroup)
                break;
            if (const CNeuron* node = p.FindNode(which, lookups.nodes))
                if ((nv = lookups.netVars->FindNetVarBySelector(*node, selector)))
                    break;
        }
    }
    char fallback[24];
    std::snprintf(fallback, sizeof fallback, "NV %04X", selector);
    std::string text = nv ? lookups.netVars->GetName(*nv) : std::string(fallback);

    // the value of an update, or of the poll's response
    const CLON_Packet& carrier = poll ? t.response : p;
    const uint8_t* value = carrier.GetData();
    // The two selector bytes come before the value. A poll without a captured response has no
    // value bytes, so only its name is returned below.
    const int length = carrier.GetDataLength() - 2;
    if (poll)
        text = "poll " + text;
    if (!value || length <= 0)
        return text;
    std::string shown;
    // Formatting by type needs a known variable. If there is none, or FormatValue fails, the value
    // is shown as hex bytes.
    if (!nv || !m_snvt.FormatValue(nv->GetTypeIndex(), length, value + 2, CSNVTioFmt::kModeText, shown))
        shown = BytesToHex(value + 2, length, ' ');
    if (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    // BindingSummary cuts the text at " = " to drop the value, so this separator must stay the
    // same in both places.
    return text + " = " + shown;
}

// Gives "#3 Name", or just "#3" when the group has no known node for that number or the node has
// no display name.
std::string CTransactionTexts::MemberText(const STransaction& t, int member) const
{
    const STransactionGroup& g = m_tracker.GroupInfo(t.domain, t.group);
    const auto found = g.nodes.find(member);
    std::string text = "#" + std::to_string(member);
    if (found != g.nodes.end() && m_tracker.GetLookups().names) {
        const std::string name = m_tracker.GetLookups().names->GetDisplayName(*found->second);
        if (!name.empty())
            text += " " + name;
    }
    return text;
}

std::string CTransactionTexts::AnsweredText(const STransaction& t) const
{
    // Repeated service asks for no acknowledgement, so the cell is empty instead of "0".
    if (t.service == ETransactionService::kRepeated)
        return std::string();
    std::string text = std::to_string(t.answers.size());
    if (t.expected > 0)
        text += " of " + std::to_string(t.expected);
    // With a subnet/node destination the one possible answerer already stands in the destination
    // column, so the count is enough.
    if (t.addressFormat == kAddrSubnetNode || t.answers.empty())
        return text;
    std::string who;
    for (const STransactionAnswer& a : t.answers) {
        if (!who.empty())
            who += ", ";
        // A member number is preferred to the address, giving for example "2 of 3: #0 Pump, #1
        // Valve (reminder)".
        if (a.member >= 0)
            who += MemberText(t, a.member) + (a.fromReminder ? " (reminder)" : "");
        else
            who += NodeText(t.domain, a.subnet, a.node);
    }
    return text + ": " + who;
}

// Lists the members known to be missing, then, for incomplete or unanswered transactions, how many
// more are missing without a known number.
std::string CTransactionTexts::MissingText(const STransaction& t) const
{
    std::string text;
    for (int m : t.missingMembers) {
        if (!text.empty())
            text += ", ";
        text += MemberText(t, m);
    }
    if (t.outcome != ETransactionOutcome::kIncomplete && t.outcome != ETransactionOutcome::kNoAnswer)
        return text;
    // Outside groups the one that did not answer is the destination itself.
    if (!t.IsGroup())
        return DestinationText(t);
    // With 5 expected, 2 answers and 1 listed as missing, 2 remain and ", 2 more" is added; with
    // none listed the text is "3 members". An unknown expected count gives no positive remainder
    // and adds nothing.
    const int unnamed = t.expected - static_cast<int>(t.answers.size()) - static_cast<int>(t.missingMembers.size());
    if (unnamed > 0) {
        if (!text.empty())
            text += ", " + std::to_string(unnamed) + " more";
        else
            text = std::to_string(unnamed) + (unnamed == 1 ? " member" : " members");
    }
    return text;
}

std::vector<std::string> CTransactionTexts::Row(const STransaction& t) const
{
    using namespace transaction_column;
    std::vector<std::string> row(kCount);
    row[kNumber] = std::to_string(t.number);
    // An empty packet is given the start time just to use its time formatting, so the column looks
    // like packet times elsewhere.
    CLON_Packet timeOnly;
    timeOnly.SetTime(t.startTime);
    row[kStart] = timeOnly.GetTimeText();
    row[kService] = ServiceText(t);
    row[kTid] = std::to_string(t.tid);
    row[kSource] = SourceText(t);
    row[kDestination] = DestinationText(t);
    row[kCarries] = CarriesText(t);
    row[kTransmissions] = std::to_string(t.transmissions);
    row[kAnswered] = AnsweredText(t);
    row[kMissing] = MissingText(t);
    row[kOutcome] = OutcomeText(t);
    row[kFirstAnswer] = Ms(t.FirstAnswerMs());
    row[kLastAnswer] = Ms(t.LastAnswerMs());
    row[kBadFrames] = t.badPackets.empty() ? std::string() : std::to_string(t.badPackets.size());
    std::string packets;
    for (int32_t n : t.packets) {
        if (!packets.empty())
            packets += ' ';
        packets += std::to_string(n);
    }
    row[kPackets] = packets;
    return row;
}

// Compares whole texts, so node must be exactly as NodeText or DestinationText writes it; "group
// 4" matches too. Members that are only missing do not count as involved.
bool CTransactionTexts::Involves(const STransaction& t, const std::string& node) const
{
    if (SourceText(t) == node || DestinationText(t) == node)
        return true;
    for (const STransactionAnswer& a : t.answers)
        if (!a.fromReminder && NodeText(t.domain, a.subnet, a.node) == node)
            return true;
    return false;
}

std::vector<const STransaction*> CTransactionTexts::Select(bool failedOnly, const std::string& node) const
{
    std::vector<const STransaction*> rows;
    for (const STransaction& t : m_tracker.GetTransactions()) {
        if (failedOnly && !t.IsFailed())
            continue;
        if (!node.empty() && !Involves(t, node))
            continue;
        // The rows point into the tracker's own list and are valid only while that list stays
        // unchanged.
        rows.push_back(&t);
    }
    return rows;
}

// The set removes duplicates and sorts. Group and broadcast destinations are left out because they
// are not single nodes.
std::vector<std::string> CTransactionTexts::NodeNames() const
{
    std::set<std::string> names;
    for (const STransaction& t : m_tracker.GetTransactions()) {
        names.insert(SourceText(t));
        if (t.addressFormat == kAddrSubnetNode || t.addressFormat == kAddrNeuronId)
            names.insert(DestinationText(t));
        for (const STransactionAnswer& a : t.answers)
            if (!a.fromReminder)
                names.insert(NodeText(t.domain, a.subnet, a.node));
    }
    return {names.begin(), names.end()};
}

std::vector<STransactionSummary> CTransactionTexts::NodeSummary() const
{
    std::map<std::string, STransactionSummary> nodes;
    // Creates the entry on first use, so a node that only answers or is only addressed gets a row
    // as well.
    const auto at = [&nodes](const std::string& name) -> STransactionSummary& {
        STransactionSummary& s = nodes[name];
        s.name = name;
        return s;
    };
    for (const STransaction& t : m_tracker.GetTransactions()) {
        STransactionSummary& sender = at(SourceText(t));
        ++sender.sent;
        sender.retries += static_cast<size_t>(t.GetRetries());
        // Open transactions and answers without a request still count as sent, but not towards the
        // success share.
        if (t.outcome != ETransactionOutcome::kOpen && t.outcome != ETransactionOutcome::kRequestNotSeen) {
            ++sender.decided;
            sender.succeeded += t.IsSucceeded() ? 1 : 0;
        }
        // Collected as a set so that a node which is both destination and answerer counts as one
        // received message per transaction.
        std::set<std::string> receivers;
        if (t.addressFormat == kAddrSubnetNode || t.addressFormat == kAddrNeuronId)
            receivers.insert(DestinationText(t));
        for (const STransactionAnswer& a : t.answers) {
            if (a.fromReminder)
                continue;
            const std::string name = NodeText(t.domain, a.subnet, a.node);
            // a NID-addressed node answers under its subnet/node: one receiver, not two
            if (t.addressFormat == kAddrNeuronId)
                receivers.clear();
            receivers.insert(name);
            Add(at(name), a.sinceTransmissionMs);
        }
        // Missing members were addressed although they did not answer, so they count as receivers.
        // Numbers without a known node are passed over.
        for (int m : t.missingMembers) {
            const STransactionGroup& g = m_tracker.GroupInfo(t.domain, t.group);
            const auto found = g.nodes.find(m);
            if (found == g.nodes.end())
                continue;
            const CNeuron& member = *found->second;
            for (int k = 0; k < 2; ++k)
                if (member.HasDomain(k))
                    receivers.insert(NodeText(t.domain, member.GetDomainSubnet(k), member.GetDomainNode(k)));
        }
        for (const std::string& r : receivers)
            ++at(r).received;
    }
    std::vector<STransactionSummary> list;
    for (auto& [name, s] : nodes)
        list.push_back(s);
    return list;
}

// One entry per source, destination and carried variable or message.
std::vector<STransactionSummary> CTransactionTexts::BindingSummary() const
{
    std::map<std::string, STransactionSummary> bindings;
    for (const STransaction& t : m_tracker.GetTransactions()) {
        std::string what = CarriesText(t);
        // Without this cut each new value would start its own binding: updates of 20 and 21 to one
        // variable must share an entry.
        const size_t value = what.find(" = ");
        if (value != std::string::npos)
            what.resize(value);
        const std::string name = SourceText(t) + " -> " + DestinationText(t) + (what.empty() ? "" : ": " + what);
        STransactionSummary& s = bindings[name];
        s.name = name;
        ++s.sent;
        s.retries += static_cast<size_t>(t.GetRetries());
        if (t.outcome != ETransactionOutcome::kOpen && t.outcome != ETransactionOutcome::kRequestNotSeen) {
            ++s.decided;
            s.succeeded += t.IsSucceeded() ? 1 : 0;
        }
        // The last answer ends the exchange, so a group binding is timed by its slowest member.
        // Repeated messages have no answers to time.
        if (t.service != ETransactionService::kRepeated)
            Add(s, t.LastAnswerMs());
    }
    std::vector<STransactionSummary> list;
    for (auto& [name, s] : bindings)
        list.push_back(s);
    return list;
}

// Cells without a basis stay empty: a node that sent nothing has no retry rate, and one without
// timed answers has no mean.
std::vector<std::string> CTransactionTexts::NodeSummaryRow(const STransactionSummary& s)
{
    return {s.name,
            std::to_string(s.sent),
            std::to_string(s.received),
            Percent(s),
            s.sent ? Fixed(s.RetriesPerTransaction(), "%.2f") : std::string(),
            std::to_string(s.answers),
            s.answers ? Fixed(s.MeanMs(), "%.1f") : std::string(),
            Ms(s.maxMs)};
}

// Needs no test for sent, as BindingSummary counts at least one transaction in each entry it
// makes.
std::vector<std::string> CTransactionTexts::BindingSummaryRow(const STransactionSummary& s)
{
    return {s.name,
            std::to_string(s.sent),
            Percent(s),
            Fixed(s.RetriesPerTransaction(), "%.2f"),
            s.answers ? Fixed(s.MeanMs(), "%.1f") : std::string(),
            Ms(s.maxMs)};
}

// The header is written even when rows is empty; the pointers must not be null.
std::string CTransactionTexts::TableText(const std::vector<const STransaction*>& rows, bool csv) const
{
    std::string out;
    AppendLine(out, Columns(), csv);
    for (const STransaction* t : rows)
        AppendLine(out, Row(*t), csv);
    return out;
}

std::string CTransactionTexts::SummaryText(bool csv) const
{
    std::string out;
    AppendLine(out, {"Nodes"}, csv);
    AppendLine(out, NodeColumns(), csv);
    for (const STransactionSummary& s : NodeSummary())
        AppendLine(out, NodeSummaryRow(s), csv);
    // An empty line separates the two tables, with the same line end as the rest.
    out += csv ? "\r\n" : "\n";
    AppendLine(out, {"Bindings"}, csv);
    AppendLine(out, BindingColumns(), csv);
    for (const STransactionSummary& s : BindingSummary())
        AppendLine(out, BindingSummaryRow(s), csv);
    return out;
}

// One entry per second without gaps, so an entry's index equals its second.
std::vector<STransactionSecond> CTransactionTexts::FailedPerSecond() const
{
    std::vector<STransactionSecond> seconds;
    const auto& all = m_tracker.GetTransactions();
    if (all.empty())
        return seconds;
    // Both times are cut to whole seconds before subtracting, so entries follow clock seconds:
    // with a first time of 5900 ms, a start at 7100 ms falls in second 2, not 1. No start may lie
    // before the first time, or the index would be negative.
    const int64_t first = m_tracker.GetFirstMs() / 1000;
    for (const STransaction& t : all) {
        const int64_t second = t.startMs / 1000 - first;
        // Quiet seconds get zero entries. This comes before the open test, so an open transaction
        // still extends the list.
        while (static_cast<int64_t>(seconds.size()) <= second)
            seconds.push_back({static_cast<int64_t>(seconds.size()), 0, 0});
        // Only open transactions are left out here; unlike in the summaries, an answer whose
        // request was not seen counts as decided.
        if (t.outcome == ETransactionOutcome::kOpen)
            continue;
        STransactionSecond& s = seconds[static_cast<size_t>(second)];
        ++s.decided;
        s.failed += t.IsFailed() ? 1 : 0;
    }
    return seconds;
}
