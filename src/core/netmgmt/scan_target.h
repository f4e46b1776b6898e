#pragma once
// What the network scan (scan.h) works on: a document's node database and scan options,
// and the run it belongs to. The capture document (CKuvDoc) is one.

class CDomainList;
class CNeuronList;
class IRunContext;
struct CScanOptions;

class IScanTarget {
public:
    virtual ~IScanTarget() = default;
    virtual IRunContext& GetRunContext() const = 0;
    virtual CNeuronList& GetNodeList() = 0;
    virtual CDomainList& GetDomainList() = 0;
    virtual const CScanOptions& GetScanOptions() const = 0;
    // Every packet forgets the nodes it looked up (before the node records are reset).
    virtual void ResetNodeCaches() = 0;
};
