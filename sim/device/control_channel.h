#pragma once
// The simulator's control channel: one command per line, answered by lines that end with
// "ok" or "error: ...". Commands the device side does not know go to the channel.

#include <functional>
#include <string>
#include <vector>

#include "sim/channel/channel.h"
#include "sim/device/device_engine.h"

namespace kuvsim {

class CControlChannel {
public:
    struct Hooks {
        // Hangs up the pty and opens a new one; the new slave path, or false with a reason.
        std::function<bool(std::string& pathOrError)> hangup;
        std::function<void()> quit;
    };

    CControlChannel(CDeviceEngine& engine, CSimChannel& channel, Hooks hooks);

    // The answer lines for one command line, the last one "ok" or "error: ...".
    // An empty line (or a comment starting with '#') gives no answer at all.
    std::vector<std::string> Execute(const std::string& line);

private:
    std::vector<std::string> Fault(const std::vector<std::string>& words);
    std::vector<std::string> CountersText() const;
    std::vector<std::string> StatusText() const;

    CDeviceEngine& m_engine;
    CSimChannel& m_channel;
    Hooks m_hooks;
};

}  // namespace kuvsim
