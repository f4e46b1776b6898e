#pragma once
// What the layers above the link (network management, report, device and the document)
// use of the state of one run: the profile, the clock, the analyzer link, the transaction
// timers, the analyzer's Neuron ID copy, the report collector and two switches of the
// shell. CAppContext (app/app_context.h) holds them.

#include <array>
#include <cstdint>

class CAnalyzerLink;
class CClock;
class CProfile;
class CReportLog;  // report/report_log.h

// The four 4-bit transaction timer codes of the network-management layer.
struct CTransactionTimers {
    uint8_t retry = 3;
    uint8_t rpt_timer = 4;
    uint8_t tx_timer = 8;
    uint8_t rcv_timer = 0;

    bool operator==(const CTransactionTimers&) const = default;
};

class IRunContext {
public:
    virtual ~IRunContext() = default;

    virtual CProfile& GetProfile() const = 0;
    virtual CClock& GetClock() const = 0;

    // The one analyzer link, empty when no device was chosen. A caller off the link's own
    // thread waits first until no job of that thread runs.
    virtual CAnalyzerLink* GetLink() const = 0;

    virtual CTransactionTimers& Timers() = 0;
    virtual const CTransactionTimers& Timers() const = 0;

    // Copy of the analyzer node's Neuron ID, zero until the node preparation fills it.
    virtual std::array<uint8_t, 6>& AnalyzerId() = 0;
    virtual const std::array<uint8_t, 6>& AnalyzerId() const = 0;

    // The report line collector; nullptr when there is none.
    virtual CReportLog* GetReportLog() const = 0;
    // Test lines of the scan go into the report.
    virtual bool IsTestLog() const = 0;
    // Every report line refreshes the report view (off while a long report is written).
    virtual bool IsLiveRefresh() const = 0;
    virtual void SetLiveRefresh(bool on) = 0;
};
