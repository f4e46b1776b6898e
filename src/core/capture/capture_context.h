#pragma once
// What the capture document uses of the state of one run beyond IRunContext: the current
// capture document, the automatic-fetch switch, the filter table last put into the
// analyzer, and exchanges run where the link is owned. CAppContext (app/app_context.h)
// holds them.

#include "core/link/run_context.h"

#include <functional>
#include <string>

class CKuvDoc;

// The filter table this run last put into the analyzer: a document's filter group (doc is
// null once that document is gone; its title stays), or the two entries of a transaction
// analysis. Not held after a clear, or once the analyzer reports an empty table.
struct SAnalyzerFilters {
    bool held = false;
    const CKuvDoc* doc = nullptr;
    std::string title;
    bool transactionAnalysis = false;
};

class ICaptureContext : public IRunContext {
public:
    // Runs an exchange with the link where the link is owned and returns its result: on the
    // caller's thread, or on the application's link thread when it has one.
    using LinkCall = std::function<bool(CAnalyzerLink* link)>;
    virtual bool RunOnLink(const LinkCall& call) const = 0;

    // The document that automatic fetching feeds; not owned. A document clears it when
    // its contents are deleted.
    virtual CKuvDoc* GetCurrentCaptureDoc() const = 0;
    virtual void SetCurrentCaptureDoc(CKuvDoc* doc) = 0;

    virtual bool IsAutoFetch() const = 0;
    virtual void SetAutoFetch(bool on) = 0;

    virtual const SAnalyzerFilters& GetAnalyzerFilters() const = 0;
    virtual void SetAnalyzerFilters(const CKuvDoc* doc, std::string title, bool transactionAnalysis) = 0;
    virtual void ClearAnalyzerFilters() = 0;
    // A document going away: the table it sent stays named by its last title.
    virtual void ForgetAnalyzerFiltersDoc(const CKuvDoc* doc, const std::string& title) = 0;
};
