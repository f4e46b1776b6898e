#pragma once
// The consistency check of a node database: duplicate subnet/node addresses, node
// states (Query Status), and the bindings of every output NV (subnet/node targets and
// groups). Findings go to the report line collector; a node or NV appears only when
// something is wrong with it, under a heading written just before its first finding.

#include <cstdint>
#include <functional>
#include <string>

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

class CConsistencyCheck {
public:
    // netMgmt carries the Query Status requests; none: every state query fails.
    CConsistencyCheck(const CNeuronList& nodes, CReportLog& report, CNetMgmt* netMgmt);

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
    void CheckNodeState(const CNeuron& node);
    void CheckBinding(const CNeuron& node, const CNetVar& nv, bool warnUnbound);
    void CheckSubnetNodeTarget(const CNeuron& node, const CNetVar& nv, const std::uint8_t* entry);
    void CheckGroup(const CNeuron& node, const std::uint8_t* entry);

    const CNeuronList& m_nodes;
    CReportLog& m_report;
    CNetMgmt* m_netMgmt;
    std::string m_nodeHeading;
    std::string m_nvHeading;
    int m_findings = 0;
};

// The document command: live refresh off, the check into the context's report (node
// states through the context's link), live refresh on again for the last line. False
// when the context has no report collector. findings, when given, gets the count of
// findings. A further section, when given, writes its lines after the connection check and
// before the last line, and returns its count of findings.
using ReportSection = std::function<int(CReportLog& report)>;
bool RunConsistencyReport(IRunContext& context, const CNeuronList& nodes, const CCheckOptions& options,
                          int* findings = nullptr, const ReportSection& section = {});
