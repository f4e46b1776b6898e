#pragma once
// The process-wide state of one run: the analyzer link, the transaction timers, the
// analyzer ID copy, the report collector, the current capture document and the switches
// the shell keeps. The GUI and the CLI create one; tests create a fresh one each.

#include "core/app/link_watch.h"
#include "core/capture/capture_context.h"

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

// The lower layers see it through IRunContext and ICaptureContext.
class CAppContext final : public ICaptureContext {
public:
    // Without arguments: an in-memory profile and the system clock.
    CAppContext();
    CAppContext(std::shared_ptr<CProfile> profile, std::shared_ptr<CClock> clock);
    ~CAppContext() override;
    CAppContext(const CAppContext&) = delete;
    CAppContext& operator=(const CAppContext&) = delete;

    CProfile& GetProfile() const override { return *m_profile; }
    CClock& GetClock() const override { return *m_clock; }
    std::shared_ptr<CProfile> GetProfilePtr() const { return m_profile; }
    std::shared_ptr<CClock> GetClockPtr() const { return m_clock; }

    // The one analyzer link; empty when no device was chosen. The context owns it.
    // The gate runs first: a caller off the link's own thread waits there until no job
    // of that thread runs, so that the link is never used from two threads at once.
    CAnalyzerLink* GetLink() const override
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
    bool RunOnLink(const LinkCall& call) const override { return m_linkRunner ? m_linkRunner(call) : call(GetLink()); }
    void SetLinkRunner(std::function<bool(const LinkCall&)> runner) { m_linkRunner = std::move(runner); }
    void SetLink(std::unique_ptr<CAnalyzerLink> link);
    std::unique_ptr<CAnalyzerLink> ReleaseLink();

    CTransactionTimers& Timers() override { return m_timers; }
    const CTransactionTimers& Timers() const override { return m_timers; }

    // Copy of the analyzer node's Neuron ID, zero until the node preparation fills it.
    std::array<uint8_t, 6>& AnalyzerId() override { return m_analyzerId; }
    const std::array<uint8_t, 6>& AnalyzerId() const override { return m_analyzerId; }

    // The report line collector, shared with whoever created it.
    CReportLog* GetReportLog() const override { return m_reportLog.get(); }
    void SetReportLog(std::shared_ptr<CReportLog> log) { m_reportLog = std::move(log); }

    // The document that automatic fetching feeds; not owned. A document clears it when
    // its contents are deleted.
    CKuvDoc* GetCurrentCaptureDoc() const override { return m_currentCaptureDoc; }
    void SetCurrentCaptureDoc(CKuvDoc* doc) override { m_currentCaptureDoc = doc; }

    bool IsAutoFetch() const override { return m_autoFetch; }
    void SetAutoFetch(bool on) override { m_autoFetch = on; }

    bool IsLiveRefresh() const override { return m_liveRefresh; }
    void SetLiveRefresh(bool on) override { m_liveRefresh = on; }

    bool IsTestLog() const override { return m_testLog; }
    void SetTestLog(bool on) { m_testLog = on; }

    // Loss and reconnection of the link, as the shell tells of them.
    CLinkWatch& GetLinkWatch() { return m_linkWatch; }
    const CLinkWatch& GetLinkWatch() const { return m_linkWatch; }

    const SAnalyzerFilters& GetAnalyzerFilters() const override { return m_analyzerFilters; }
    void SetAnalyzerFilters(const CKuvDoc* doc, std::string title, bool transactionAnalysis) override
    {
        m_analyzerFilters = {true, doc, std::move(title), transactionAnalysis};
    }
    void ClearAnalyzerFilters() override { m_analyzerFilters = {}; }
    // A document going away: the table it sent stays named by its last title.
    void ForgetAnalyzerFiltersDoc(const CKuvDoc* doc, const std::string& title) override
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
