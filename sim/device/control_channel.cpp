/*
 * Runs the text commands that steer the simulator and returns their answer lines. Execute splits a
 * line into words and tries its own verbs first: faults and unasked blocks go to the device
 * engine, hangup and quit to the hooks. A line that matches none of these, including a known verb
 * with the wrong number of words, is passed unchanged to the channel. Each answer closes with "ok"
 * or an "error:" line, so a reader can tell where it ends.
 */
#include "sim/device/control_channel.h"

#include <sstream>
#include <string>

namespace kuvsim {

namespace {

// Splits at any run of whitespace, so no word is ever empty. Execute relies on this when it looks
// at the first character of the first word.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// An error is a single line whose "error: " prefix also marks the end of the answer, so no "ok"
// follows it.
std::vector<std::string> Error(const std::string& text)
{
    return {"error: " + text};
}

const char* const kHelp[] = {
    "fault noreply|short|stall|oversize|garbage [N]  replace the next N replies (default 1)",
    "fault hangup                                    hang up the pty now and open a new one",
    "fault clear                                     forget pending faults",
    "fault                                           list pending faults",
    "unasked MS | unasked off                        a status block unasked every MS ms",
    "counters                                        frame, record and command counters",
    "status                                          recorder and line state",
    "help                                            this text and the channel's commands",
    "quit                                            end the simulator",
};

}  // namespace

// The engine and the channel are held by reference and have to outlive this object. Either hook
// may be left empty.
CControlChannel::CControlChannel(CDeviceEngine& engine, CSimChannel& channel, Hooks hooks)
    : m_engine(engine), m_channel(channel), m_hooks(std::move(hooks))
{}

std::vector<std::string> CControlChannel::Execute(const std::string& line)
{
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0][0] == '#')
        return {};
    const std::string& verb = words[0];

    if (verb == "fault")
        return Fault(words);
    if (verb == "unasked" && words.size() == 2) {
        if (words[1] == "off") {
            m_engine.SetUnaskedPeriod(0);
            return {"no unasked status blocks", "ok"};
        }
        // Zero marks a bad number. Text without digits or out of range makes stoi throw, and
        // trailing characters show in the used count: "12x" uses 2 of 3 characters. All of these
        // end in the usage error below.
        int ms = 0;
        try {
            size_t used = 0;
            ms = std::stoi(words[1], &used);
            if (used != words[1].size())
                ms = 0;
        } catch (...) {
            ms = 0;
        }
        if (ms < 1 || ms > 60000)
            return Error("usage: unasked MS (1 to 60000) | unasked off");
        // The engine keeps time in microseconds, so 500 ms is passed on as 500000.
        m_engine.SetUnaskedPeriod(static_cast<uint64_t>(ms) * 1000);
        return {"unasked status blocks every " + words[1] + " ms", "ok"};
    }
    if (verb == "counters" && words.size() == 1)
        return CountersText();
    if (verb == "status" && words.size() == 1)
        return StatusText();
    if (verb == "quit" && words.size() == 1) {
        // The hook runs before the answer is returned, so it must leave this object usable until
        // Execute is done.
        if (m_hooks.quit)
            m_hooks.quit();
        return {"ok"};
    }
    if (verb == "help" && words.size() == 1) {
        std::vector<std::string> out(std::begin(kHelp), std::end(kHelp));
        // The channel's own help lines are appended without their "ok", since the combined answer
        // may carry just one, at its end.
        if (auto more = m_channel.Control("help")) {
            for (const std::string& l : *more)
                if (l != "ok")
                    out.push_back(l);
        }
        out.push_back("ok");
        return out;
    }

    // The channel gets the raw line, not the words, and does its own parsing. No value from it
    // means that it does not know the command either.
    std::optional<std::vector<std::string>> answer = m_channel.Control(line);
    if (!answer)
        return Error("unknown command '" + verb + "' (try help)");
    std::vector<std::string> out = std::move(*answer);
    // The channel may leave out the closing line. rfind with position 0 tests for a prefix, so an
    // answer whose last line starts with "error:" gets no "ok" after it.
    if (out.empty() || (out.back() != "ok" && out.back().rfind("error:", 0) != 0))
        out.push_back("ok");
    return out;
}

// Lists, clears or queues faults. Clear and hangup act at once, while the kinds in the table wait
// in the engine until it builds its next replies.
std::vector<std::string> CControlChannel::Fault(const std::vector<std::string>& words)
{
    if (words.size() == 1) {
        std::vector<std::string> out;
        std::string pending;
        for (FaultKind kind : m_engine.PendingFaults())
            pending += std::string(pending.empty() ? "" : " ") + FaultName(kind);
        out.push_back("pending: " + (pending.empty() ? std::string("none") : pending));
        out.push_back("ok");
        return out;
    }
    const std::string& what = words[1];
    if (what == "clear" && words.size() == 2) {
        m_engine.ClearFaults();
        return {"ok"};
    }
    if (what == "hangup" && words.size() == 2) {
        if (!m_hooks.hangup)
            return Error("hangup is not available");
        // The hook fills this string in both cases: with the new path on success, with the reason
        // on failure.
        std::string result;
        if (!m_hooks.hangup(result))
            return Error(result);
        return {result, "ok"};
    }

    static const std::pair<const char*, FaultKind> kKinds[] = {
        {"noreply", FaultKind::NoReply},   {"short", FaultKind::Short},     {"stall", FaultKind::Stall},
        {"oversize", FaultKind::Oversize}, {"garbage", FaultKind::Garbage},
    };
    for (const auto& [name, kind] : kKinds) {
        if (what != name)
            continue;
        // Without a number one reply is affected. "fault stall 3" queues three entries.
        unsigned count = 1;
        if (words.size() == 3) {
            try {
                size_t used = 0;
                const unsigned long n = std::stoul(words[2], &used);
                // Rejects trailing characters as in "3x", and zero. stoul accepts a minus sign and
                // wraps, so "-1" becomes a huge number that the upper bound catches.
                if (used != words[2].size() || n == 0 || n > 10000)
                    return Error("fault count must be 1 to 10000");
                count = static_cast<unsigned>(n);
            } catch (const std::exception&) {
                return Error("fault count must be 1 to 10000");
            }
        } else if (words.size() > 3) {
            return Error("usage: fault " + what + " [N]");
        }
        m_engine.QueueFault(kind, count);
        return {"ok"};
    }
    return Error("unknown fault '" + what + "' (noreply, short, stall, oversize, garbage, hangup, clear)");
}

// Gathers the counts of the channel, the recorder and the engine into one answer. "records
// waiting" is the exception among them: it is the present fill of the buffer, not a running total.
std::vector<std::string> CControlChannel::CountersText() const
{
    const ChannelCounters channel = m_channel.Counters();
    const RecorderCounters& rec = m_engine.Recorder().Counters();
    const EngineCounters& eng = m_engine.Counters();
    return {
        "frames on channel: " + std::to_string(channel.framesOnChannel),
        "bad frames on channel: " + std::to_string(channel.badFrames),
        "frames seen: " + std::to_string(rec.framesSeen),
        "frames recorded: " + std::to_string(rec.framesRecorded),
        "frames filtered: " + std::to_string(rec.framesFiltered),
        "frames dropped: " + std::to_string(rec.framesDropped),
        "records fetched: " + std::to_string(rec.recordsFetched),
        "records waiting: " + std::to_string(m_engine.Recorder().Waiting()),
        "commands: " + std::to_string(eng.commands),
        "bad commands: " + std::to_string(eng.badCommands),
        "incomplete commands: " + std::to_string(eng.incompleteCommands),
        "abandoned replies: " + std::to_string(eng.abandonedReplies),
        "faults applied: " + std::to_string(eng.faultsApplied),
        "channel busy time (us): " + std::to_string(channel.busyUs),
        "channel access wait (us): " + std::to_string(channel.accessWaitUs),
        "collisions: " + std::to_string(channel.collisions),
        "ok",
    };
}

std::vector<std::string> CControlChannel::StatusText() const
{
    // Indexed by the numeric value of the recorder's trigger state, so the names have to stay in
    // the order of that enumeration. The mask below keeps the index within these four entries.
    static const char* const kTrigger[] = {"none", "armed", "post-trigger", "done"};
    const CRecorder& rec = m_engine.Recorder();
    return {
        std::string("recording: ") + (rec.IsRecording() ? "yes" : "no"),
        "filter entries: " + std::to_string(rec.Filters().Size()),
        std::string("trigger: ") + kTrigger[static_cast<int>(rec.Trigger()) & 3],
        "packets up to trigger: " + std::to_string(rec.PacketsUpToTrigger()),
        "buffer: " + std::to_string(rec.Waiting()) + " of " + std::to_string(rec.Capacity()),
        "line rate: " + std::to_string(m_engine.BaudRate()),
        "ok",
    };
}

}  // namespace kuvsim
