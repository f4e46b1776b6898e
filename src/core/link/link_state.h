#pragma once
// SLinkState: what the callers of the link may know of it between exchanges, read where
// the link is owned and handed to those that may not talk to it themselves.

#include "core/link/analyzer_link.h"

#include <array>
#include <cstdint>
#include <string>

struct SLinkState {
    bool present = false;  // a link exists
    bool connected = false;
    EDeviceKind kind = EDeviceKind::None;
    // The last status refresh succeeded (or the link is new): the status block holds.
    bool statusValid = false;
    CLinkStatus status;
    uint32_t lastStatusTime = 0;
    uint32_t fetchBatch = 500;
    std::array<uint8_t, 6> ownNeuronId{};
    std::string failure;

    bool IsRecording() const { return status.recording != 0; }
};

// The state of a link as it stands, without an exchange; an absent link for nullptr.
SLinkState ReadLinkState(CAnalyzerLink* link);
