#pragma once
// Texts of tracked transactions, the same for the window and the command line: one row
// per transaction in fixed columns, the per-node and per-binding summaries, their text and
// CSV forms, and the share of failed transactions per second.

#include "core/netmgmt/snvt_format.h"
#include "core/transactions/transaction_tracker.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace transaction_column {
enum : int {
    kNumber,
    kStart,
    kService,
    kTid,
    kSource,
    kDestination,
    kCarries,
    kTransmissions,
    kAnswered,
    kMissing,
    kOutcome,
    kFirstAnswer,
    kLastAnswer,
    kBadFrames,
    kPackets,
    kCount
};
}  // namespace transaction_column

// Summary of a node or a binding. Success share and retries count the transactions it
// sent that have an outcome (open ones and answers without a request left out); the
// response times of a node are those of its own answers, measured from the transmission
// before each, those of a binding the time to its transactions' last answer.
struct STransactionSummary {
    std::string name;
    size_t sent = 0;
    size_t received = 0;  // addressed to the node, or answered by it
    size_t decided = 0;
    size_t succeeded = 0;
    size_t retries = 0;
    size_t answers = 0;  // answers timed
    int64_t totalMs = 0;
    int64_t maxMs = -1;

    double SuccessShare() const { return decided ? static_cast<double>(succeeded) / static_cast<double>(decided) : 0; }
    double RetriesPerTransaction() const { return sent ? static_cast<double>(retries) / static_cast<double>(sent) : 0; }
    double MeanMs() const { return answers ? static_cast<double>(totalMs) / static_cast<double>(answers) : 0; }
};

// Transactions started in one second: how many have an outcome, how many of those failed.
struct STransactionSecond {
    int64_t second = 0;  // from the first packet's second
    size_t decided = 0;
    size_t failed = 0;
};

class CTransactionTexts {
public:
    explicit CTransactionTexts(const CTransactionTracker& tracker) : m_tracker(tracker) {}

    static const std::vector<std::string>& Columns();
    static const std::vector<std::string>& NodeColumns();
    static const std::vector<std::string>& BindingColumns();
    static std::string OutcomeText(const STransaction& t);
    static std::string ServiceText(const STransaction& t);

    // The columns of one transaction (transaction_column order).
    std::vector<std::string> Row(const STransaction& t) const;
    std::string SourceText(const STransaction& t) const;
    std::string DestinationText(const STransaction& t) const;
    // NV name and value, or the message name, of the transmission (and the response).
    std::string CarriesText(const STransaction& t) const;
    // Name of a node by address in a transaction's domain: "Name (1/5)" or "1/5".
    std::string NodeText(int domain, int subnet, int node) const;

    // Transactions in order; failedOnly keeps the failed and incomplete ones; node (when
    // not empty) keeps those whose source or destination or an answer is that node text.
    std::vector<const STransaction*> Select(bool failedOnly, const std::string& node = {}) const;
    // Names of every node that sends, is addressed or answers, sorted.
    std::vector<std::string> NodeNames() const;

    std::vector<STransactionSummary> NodeSummary() const;
    std::vector<STransactionSummary> BindingSummary() const;
    static std::vector<std::string> NodeSummaryRow(const STransactionSummary& s);
    static std::vector<std::string> BindingSummaryRow(const STransactionSummary& s);

    // Header line and one line per transaction: tab-separated ("\n"), or CSV (CR LF).
    std::string TableText(const std::vector<const STransaction*>& rows, bool csv) const;
    // The node and the binding summaries, each with a title line and a header line.
    std::string SummaryText(bool csv) const;

    std::vector<STransactionSecond> FailedPerSecond() const;

private:
    bool Involves(const STransaction& t, const std::string& node) const;
    std::string AnsweredText(const STransaction& t) const;
    std::string MissingText(const STransaction& t) const;
    std::string MemberText(const STransaction& t, int member) const;

    const CTransactionTracker& m_tracker;
    CSNVTioFmt m_snvt;
};
