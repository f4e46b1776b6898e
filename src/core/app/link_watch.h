#pragma once
// Watches the one analyzer link for the shell: tells of a lost link once (naming the device
// and the reason), says whether it stays lost, and runs the connection sequence again.

#include "core/link/link_state.h"

#include <cstddef>
#include <optional>
#include <string>

class CAnalyzerLink;
class CAppContext;

// A link that was connected and is no longer.
struct SLinkLoss {
    std::string device;  // "/dev/pts/4", "the KUV simulator", a driver device name
    std::string reason;  // what the last failed exchange was ("no reply to the status request")
    bool wasRecording = false;
    // "The connection to the analyzer on <device> was lost: <reason>."
    std::string Message() const;
};

// What Reconnect did.
struct SReconnectResult {
    bool connected = false;
    bool recordingResumed = false;
    bool filtersHeld = false;    // the status block after the reconnect shows a filter table
    std::string identification;  // the device's text, or why it cannot be reached
    // One line for the status bar.
    std::string Summary(const std::string& device) const;
};

class CLinkWatch {
public:
    // How the device is named in the messages; empty: the link's port or device name.
    void SetDeviceLabel(std::string label) { m_deviceLabel = std::move(label); }
    std::string DeviceName(const CAnalyzerLink& link) const;

    // Call after every status refresh (the timer tick) with the link's state as it was
    // published. A loss is returned once, on the state that first shows the connected
    // link gone; until then the recording state seen while connected is remembered.
    std::optional<SLinkLoss> Poll(const CAppContext& context, const SLinkState& state);
    std::optional<SLinkLoss> Poll(const CAppContext& context);  // the link's state as it stands
    // A link exists and is not connected (the "Not connected" pane).
    static bool IsNotConnected(const SLinkState& state) { return state.present && !state.connected; }
    static bool IsNotConnected(const CAppContext& context);
    // The loss last told, while the link stays lost.
    const std::optional<SLinkLoss>& GetLoss() const { return m_loss; }

    // Reconnect is enabled while a link exists and is not connected.
    static bool CanReconnect(const SLinkState& state) { return IsNotConnected(state); }
    static bool CanReconnect(const CAppContext& context) { return IsNotConnected(context); }
    // Before the connection sequence, where the documents live: whether the recording
    // that ran at the loss is to go on is decided now (a state published meanwhile may
    // end the loss before the result is taken in).
    void BeginReconnect() { m_resumePending = m_loss && m_loss->wasRecording; }
    // The connection sequence of the current device again (reopen, identify, analyzer
    // node, status), on whatever thread owns the link; devicePath, when not empty, is the
    // serial device to open (a new simulator's pty).
    static SReconnectResult ReconnectLink(CAnalyzerLink& link, const std::string& devicePath = {});
    // Then, where the documents live: the loss is over; when BeginReconnect found a
    // recording to go on and the analyzer does not record now, the current capture document starts recording
    // again keeping the analyzer's buffer (its packets stay), and a table the analyzer no
    // longer holds is forgotten. The automatic-fetch switch is left as it is, so Auto Get
    // resumes. Fills result.recordingResumed.
    void OnReconnected(CAppContext& context, SReconnectResult& result);
    // Both, on the calling thread.
    SReconnectResult Reconnect(CAppContext& context);

private:
    std::string m_deviceLabel;
    bool m_wasConnected = false;
    bool m_wasRecording = false;
    bool m_resumePending = false;
    std::optional<SLinkLoss> m_loss;
};
