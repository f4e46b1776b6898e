#pragma once
// CScanRun: the state of the "Scan and Upload Network" dialog without the dialog. The
// dialog (or the CLI's loop) hands it the controls' values on "Scan/Upload", calls Tick
// every 50 ms and shows what it reports: status text, which buttons are visible, whether
// the option controls are enabled, the wait cursor, and when the dialog ends with OK.

#include "core/netmgmt/scan.h"
#include "core/netmgmt/scan_options.h"

#include <memory>
#include <string>

class ICaptureContext;
class CKuvDoc;
class CNeuron;
struct CCommandState;

// The dialog's timer.
namespace scan_dialog {
inline constexpr int kTimerId = 4711;
inline constexpr int kTickMs = 50;
}  // namespace scan_dialog

struct SLinkState;

// One step of a scan, made by CScanRun::BeginStep on the document's thread: the step
// works on a copy (the nodes it needs) so that it can run where the link is owned while
// the document stays with its own thread; CScanRun::EndStep takes the result in.
class CScanStepWork {
public:
    explicit CScanStepWork(ICaptureContext& context);
    ~CScanStepWork();
    // Runs the step on the copy (any thread; only this object and the link are touched).
    void Run();
    int GetStep() const { return m_step; }
    bool IsOk() const { return m_ok; }

private:
    friend class CScanRun;
    int m_step = 0;
    int m_index = -1;  // the uploaded node's index in the copy
    std::unique_ptr<CKuvDoc> m_stage;
    std::unique_ptr<CNetworkScan> m_scan;
    int m_nodesBefore = 0;      // step 0: nodes of the copy before the step
    CNeuron* m_node = nullptr;  // upload: the document's node
    bool m_wasComplete = false;
    bool m_ok = false;
};

class CScanRun {
public:
    enum class ECommand { Started, Paused, SubnetOutOfRange };
    enum class ETick { Idle, Running, Failed, Finished };

    // Opening: the controls take the document's options; not running, step 0.
    explicit CScanRun(CKuvDoc& doc);

    // The controls' values as the dialog opened with them.
    const CScanOptions& GetControls() const { return m_controls; }

    // "Scan/Upload" with the controls' values. A subnet outside 0-255 changes nothing.
    // Otherwise the buttons hide, the check boxes are disabled and running flips:
    // starting copies the values into the document ("Start Scan"), pausing keeps the
    // step ("Scan stopped").
    ECommand OnScanUpload(const CScanOptions& controls);
    // One timer tick: runs the step while running (BeginStep, Run, EndStep).
    ETick Tick();
    // The step of a tick split for a caller that runs it elsewhere: nullptr while not
    // running; EndStep takes the work back on this run's thread and answers as Tick.
    std::unique_ptr<CScanStepWork> BeginStep();
    ETick EndStep(CScanStepWork& work);

    bool IsRunning() const { return m_running; }
    // "Scan/Upload" has started the scan at least once.
    bool HasStarted() const { return m_started; }
    int GetStep() const { return m_step; }
    const std::string& GetStatusText() const { return m_status; }
    bool IsScanButtonVisible() const { return m_scanButtonVisible; }
    bool IsCancelVisible() const { return m_cancelVisible; }
    bool IsOkVisible() const { return m_okVisible; }
    bool AreOptionsEnabled() const { return m_optionsEnabled; }
    bool IsWaitCursor() const { return m_waitCursor; }
    // The scan finished: the dialog ends with OK.
    bool IsEndedWithOk() const { return m_endedWithOk; }

    // How far the upload is: nodes done out of the nodes found; total 0 while the scan
    // still looks for nodes.
    int GetProgressDone() const { return m_step > 0 ? m_step - 1 : 0; }
    int GetProgressTotal() const;
    // After the run, one line for a status bar: "14 nodes, 13 uploaded, 1 error - see the
    // report" (with the nodes already known and skipped, when there are any).
    std::string GetSummaryText() const;

    // "Loading: Node %3.d of %3.d".
    static std::string LoadingText(int node, int count);

private:
    CKuvDoc& m_doc;
    CScanOptions m_controls;
    bool m_running = false;
    bool m_started = false;
    int m_step = 0;
    std::string m_status;
    bool m_scanButtonVisible = true;
    bool m_cancelVisible = true;
    bool m_okVisible = false;
    bool m_optionsEnabled = true;
    bool m_waitCursor = false;
    bool m_endedWithOk = false;
    int m_uploaded = 0;  // nodes uploaded in full by this run
    int m_known = 0;     // nodes already complete, left as they were
    int m_failed = 0;    // nodes whose upload stopped with an error
};

// ScanNetwork: enabled while the analyzer link exists and is connected.
CCommandState GetScanNetworkState(const CKuvDoc& doc);
CCommandState GetScanNetworkState(const SLinkState& link);
// The dialog ended with OK: the document is modified and its views hear hint 0, then 505.
void OnScanDialogOk(CKuvDoc& doc);
