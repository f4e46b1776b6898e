// quintar trend: the values of network variables over time from a capture file or from
// packet log files, one row per update or per time slice, as a table or as CSV.
#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/packet_log_reader.h"
#include "core/trends/nv_trend.h"
#include "core/trends/trend_text.h"

#include <iostream>

namespace {

struct STrendOptions {
    std::vector<std::string> inputs;
    std::string nodes;
    std::vector<std::string> variables;
    std::string slice;
    bool csv = false;
};

int RunTrend(const STrendOptions& o)
{
    int64_t sliceMs = 0;
    std::string error;
    if (!o.slice.empty() && !ParseSliceLength(o.slice, sliceMs, error))
        return cli::Fail(error);

    CAppContext context;
    CKuvDoc nodesDoc(context);
    bool haveNodes = false;
    if (!o.nodes.empty()) {
        if (!nodesDoc.UseNodesOfFile(o.nodes, error))
            return cli::Fail(error);
        if (nodesDoc.GetNodeList().IsEmpty())
            return cli::Fail(o.nodes + ": no nodes in the file");
        haveNodes = true;
    }

    // every input's packets in the order given; the first capture with nodes names them
    CmyList<CLON_Packet> packets;
    for (const std::string& input : o.inputs) {
        if (IsPacketLogFile(input)) {
            SPacketLogRead read;
            if (!ReadPacketLog(input, packets, read, error))
                return cli::Fail(error);
            if (read.skipped > 0)
                std::cerr << "quintar: " << read.problem << " (" << read.skipped << " line"
                          << (read.skipped == 1 ? "" : "s") << " skipped)\n";
            continue;
        }
        CKuvDoc doc(context);
        if (!doc.LoadFile(input, error))
            return cli::Fail(error);
        CmyList<CLON_Packet>& list = doc.GetPacketList();
        while (!list.IsEmpty())
            packets.AddTail(list.RemoveAt(0));
        if (!haveNodes && !doc.GetNodeList().IsEmpty()) {
            nodesDoc.GetNodeList().TakeFrom(doc.GetNodeList());
            haveNodes = true;
        }
    }
    if (!haveNodes)
        return cli::Fail("no node database to name the variables: give --nodes NODES.kuv (a scan's file)");

    std::vector<const CNetVar*> wanted;
    for (const std::string& nvRef : o.variables) {
        const CNetVar* nv = nullptr;
        if (!FindTrendNetVar(nodesDoc.GetNodeList(), nvRef, nv, error))
            return cli::Fail(error);
        wanted.push_back(nv);
    }

    for (auto& packet : packets)
        packet->ResetNodeCache();
    CTrendStore store(nodesDoc.GetPacketLookups());
    store.Rebuild(packets);

    std::vector<const CTrendVariable*> variables;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const CTrendVariable* v = store.Find(wanted[i]->GetNode()->GetNeuronIdText(), wanted[i]->GetIndex());
        if (v)
            variables.push_back(v);
        else
            std::cerr << "quintar: no update of " << o.variables[i] << " in the input\n";
    }
    std::cout << (sliceMs > 0 ? TrendSlicesText(variables, sliceMs, o.csv)
                              : TrendUpdatesText(variables, store.GetSources(), o.csv));
    return 0;
}

cli::CCommandRegistrar reg(
    154, "trend", "Print the values of network variables over time, per update or per time slice",
    [](CLI::App& sub) -> cli::RunFunction {
        auto o = std::make_shared<STrendOptions>();
        sub.add_option("input", o->inputs, "capture file (.kuv) or packet log files, read in this order")->required();
        cli::AddNodesOption(sub, o->nodes);
        sub.add_option("--nv", o->variables,
                       "NODE.NVNAME: a node's display name or Neuron ID, and the "
                       "variable's name; repeat for more")
            ->required()
            ->allow_extra_args(false);
        sub.add_option("--slice", o->slice, "slice length (500ms, 10s, 1min, 1h): one row per slice");
        sub.add_flag("--csv", o->csv, "CSV (CR LF) instead of a table");
        return [o] { return RunTrend(*o); };
    });

}  // namespace
