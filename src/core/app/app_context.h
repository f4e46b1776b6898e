#pragma once
// The process-wide state of one run: the analyzer link, the transaction timers, the
// analyzer ID copy, the report collector, the current capture document and the switches
// the shell keeps. The GUI and the CLI create one; tests create a fresh one each.

#include "core/app/link_watch.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CAnalyzerLink;
class CClock;
class CKuvDoc;
class CProfile;
class CReportLog;

// The four 4-bit transaction timer codes of the network-management layer.
struct CTransactionTimers {
    uint8_t retry = 3;
    uint8_t rpt_timer = 4;
    uint8_t tx_timer = 8;
    uint8_t rcv_timer = 0;

    bool operator==(const CTransactionTimers&) const = default;
};

// The filter table this run last put into the analyzer: a document's filter group (doc is
// null once that document is gone; its title stays), or the two entries of a transaction
// analysis. Not held after a clear, or once the analyzer reports an empty table.
struct SAnalyzerFilters {
    bool held = false;
    const CKuvDoc* doc = nullptr;
    std::string title;
    bool transactionAnalysis = false;
};

class CAppContext {
public:
    // Without arguments: an in-memory profile and the system clock.
    CAppContext();
    CAppContext(std::shared_ptr<CProfile> profile, std::shared_ptr<CClock> clock);
    ~CAppContext();
    CAppContext(const CAppContext&) = delete;
    CAppContext& operator=(const CAppContext&) = delete;

    CProfile& GetProfile() const { return *m_profile; }
    CClock& GetClock() const { return *m_clock; }
    std::shared_ptr<CProfile> GetProfilePtr() const { return m_profile; }
    std::shared_ptr<CClock> GetClockPtr() const { return m_clock; }

    // The one analyzer link; empty when no device was chosen. The context owns it.
    // The gate runs first: a caller off the link's own thread waits there until no job
    // of that thread runs, so that the link is never used from two threads at once.
    CAnalyzerLink* GetLink() const
    {
        if (m_linkGate)
            m_linkGate();
        return m_link.get();
    }
    // The link without passing the gate, for those that only look at the pointer or run
    // on the link's own thread.
    CAnalyzerLink* PeekLink() const { return m_link.get(); }
    void SetLinkGate(std::function<void()> gate) { m_linkGate = std::move(gate); }
    // Runs an exchange with the link where the link is owned and returns its result: by
    // default here, through the runner when one is installed (the application's link thread).
    using LinkCall = std::function<bool(CAnalyzerLink* link)>;
    bool RunOnLink(const LinkCall& call) const { return m_linkRunner ? m_linkRunner(call) : call(GetLink()); }
    void SetLinkRunner(std::function<bool(const LinkCall&)> runner) { m_linkRunner = std::move(runner); }
    void SetLink(std::unique_ptr<CAnalyzerLink> link);
    std::unique_ptr<CAnalyzerLink> ReleaseLink();

    CTransactionTimers& Timers() { return m_timers; }
    const CTransactionTimers& Timers() const { return m_timers; }

    // Copy of the analyzer node's Neuron ID, zero until the node preparation fills it.
    std::array<uint8_t, 6>& AnalyzerId() { return m_analyzerId; }
    const std::array<uint8_t, 6>& AnalyzerId() const { return m_analyzerId; }

    // The report line collector, shared with whoever created it.
    CReportLog* GetReportLog() const { return m_reportLog.get(); }
    void SetReportLog(std::shared_ptr<CReportLog> log) { m_reportLog = std::move(log); }

    // The document that automatic fetching feeds; not owned. A document clears it when
    // its contents are deleted.
    CKuvDoc* GetCurrentCaptureDoc() const { return m_currentCaptureDoc; }
    void SetCurrentCaptureDoc(CKuvDoc* doc) { m_currentCaptureDoc = doc; }

    bool IsAutoFetch() const { return m_autoFetch; }
    void SetAutoFetch(bool on) { m_autoFetch = on; }

    bool IsLiveRefresh() const { return m_liveRefresh; }
    void SetLiveRefresh(bool on) { m_liveRefresh = on; }

    bool IsTestLog() const { return m_testLog; }
    void SetTestLog(bool on) { m_testLog = on; }

    // Loss and reconnection of the link, as the shell tells of them.
    CLinkWatch& GetLinkWatch() { return m_linkWatch; }
    const CLinkWatch& GetLinkWatch() const { return m_linkWatch; }

    const SAnalyzerFilters& GetAnalyzerFilters() const { return m_analyzerFilters; }
    void SetAnalyzerFilters(const CKuvDoc* doc, std::string title, bool transactionAnalysis)
    {
        m_analyzerFilters = {true, doc, std::move(title), transactionAnalysis};
    }
    void ClearAnalyzerFilters() { m_analyzerFilters = {}; }
    // A document going away: the table it sent stays named by its last title.
    void ForgetAnalyzerFiltersDoc(const CKuvDoc* doc, const std::string& title)
    {
        if (m_analyzerFilters.doc == doc && doc) {
            m_analyzerFilters.doc = nullptr;
            m_analyzerFilters.title = title;
        }
    }

private:
    std::shared_ptr<CProfile> m_profile;
    std::shared_ptr<CClock> m_clock;
    std::shared_ptr<CReportLog> m_reportLog;
    std::unique_ptr<CAnalyzerLink> m_link;  // destroyed before profile and clock
    std::function<void()> m_linkGate;
    std::function<bool(const LinkCall&)> m_linkRunner;
    CTransactionTimers m_timers;
    std::array<uint8_t, 6> m_analyzerId{};
    CKuvDoc* m_currentCaptureDoc = nullptr;
    bool m_autoFetch = false;
    bool m_liveRefresh = true;  // every report line refreshes the report view
    bool m_testLog = false;
    CLinkWatch m_linkWatch;
    SAnalyzerFilters m_analyzerFilters;
};
