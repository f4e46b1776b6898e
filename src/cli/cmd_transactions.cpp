// quintar transactions: the transactions of a capture file, or their per-node and
// per-binding summaries, as text or CSV.
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/transactions/transaction_texts.h"
#include "core/transactions/transaction_tracker.h"

#include <iostream>

namespace {

struct STransactionsOptions {
    std::string file;
    std::string nodes;
    bool failed = false;
    bool summary = false;
    bool csv = false;
};

int RunTransactions(const STransactionsOptions& o)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    if (!doc.LoadFile(o.file, error) || (!o.nodes.empty() && !doc.UseNodesOfFile(o.nodes, error)))
        return cli::Fail(error);
    CTransactionTracker tracker(doc.GetPacketLookups(), &doc.GetNodeList());
    tracker.Rebuild(doc.GetPacketList());
    const CTransactionTexts texts(tracker);
    std::cout << (o.summary ? texts.SummaryText(o.csv) : texts.TableText(texts.Select(o.failed), o.csv));
    return 0;
}

cli::CCommandRegistrar reg(153, "transactions",
                           "Print the transactions of a capture file: every message with its retries and answers",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto o = std::make_shared<STransactionsOptions>();
                               sub.add_option("file", o->file, "capture file (.kuv)")->required();
                               cli::AddNodesOption(sub, o->nodes);
                               auto* failed = sub.add_flag("--failed", o->failed,
                                                           "only transactions that failed or are incomplete");
                               sub.add_flag("--summary", o->summary,
                                            "per-node and per-binding summaries instead of the transactions")
                                   ->excludes(failed);
                               sub.add_flag("--csv", o->csv, "CSV lines instead of tab-separated text");
                               return [o] { return RunTransactions(*o); };
                           });

}  // namespace
