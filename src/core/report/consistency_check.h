#pragma once
// The consistency check of a node database: duplicate subnet/node addresses, node
// states (Query Status), and the bindings of every output NV (subnet/node targets and
// groups). Findings go to the report line collector; a node or NV appears only when
// something is wrong with it, under a heading written just before its first finding.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IRunContext;
class CNetMgmt;
class CNetVar;
class CNeuron;
class CNeuronList;
class CReportLog;

// The options asked for each run.
struct CCheckOptions {
    bool warnUnbound = true;  // "Warning, if NV not bound"
    bool checkStates = true;  // "Check Node States"
};

// A node's answer to Query Status: the response's length (0: none) and its bytes.
struct SNodeStateAnswer {
    int length = 0;
    std::array<std::uint8_t, 64> response{};
};
using NodeStateAnswers = std::vector<SNodeStateAnswer>;

// The Query Status requests of the check of node states, one per node in the order given,
// where the link is owned; the check then takes these answers instead of asking.
NodeStateAnswers QueryNodeStates(CNetMgmt& netMgmt, const std::vector<const CNeuron*>& nodes);

class CConsistencyCheck {
public:
    // netMgmt carries the Query Status requests; none: every state query fails.
    CConsistencyCheck(const CNeuronList& nodes, CReportLog& report, CNetMgmt* netMgmt);
    // The answers of QueryNodeStates for the list's nodes, in list order, in place of the
    // requests; a node without one has not answered.
    void UseNodeStates(const NodeStateAnswers* answers) { m_answers = answers; }

    // "--- Start Test ---", both checks, "--- End of Test ---".
    void Run(const CCheckOptions& options);
    void CheckSubnetNode(bool checkStates);
    void CheckConnections(bool warnUnbound);

    // Writes the pending headings (node, then NV) once, then the line.
    void ReportError(const std::string& line);
    // Lines written by ReportError (headings not counted).
    int GetFindingCount() const { return m_findings; }

    // Report text of a Query Status node state; empty for configured and online.
    static std::string NodeStateText(int state);

private:
    void CheckNodeState(const CNeuron& node, int index);
    void CheckBinding(const CNeuron& node, const CNetVar& nv, bool warnUnbound);
    void CheckSubnetNodeTarget(const CNeuron& node, const CNetVar& nv, const std::uint8_t* entry);
    void CheckGroup(const CNeuron& node, const std::uint8_t* entry);

    const CNeuronList& m_nodes;
    CReportLog& m_report;
    CNetMgmt* m_netMgmt;
    const NodeStateAnswers* m_answers = nullptr;
    std::string m_nodeHeading;
    std::string m_nvHeading;
    int m_findings = 0;
};

// The document command: live refresh off, the check into the context's report (node
// states through the context's link), live refresh on again for the last line. False
// when the context has no report collector. findings, when given, gets the count of
// findings. A further section, when given, writes its lines after the connection check and
// before the last line, and returns its count of findings. states, when given, are the
// node states asked beforehand (QueryNodeStates), and the check sends nothing.
using ReportSection = std::function<int(CReportLog& report)>;
bool RunConsistencyReport(IRunContext& context, const CNeuronList& nodes, const CCheckOptions& options,
                          int* findings = nullptr, const ReportSection& section = {},
                          const NodeStateAnswers* states = nullptr);
