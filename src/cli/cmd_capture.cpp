// quintar capture: starts a recording, fetches with the automatic fetch's tick, stops, saves.
#include "cli/cli_link.h"
#include "cli/command.h"
#include "cli/option_checks.h"

#include "core/app/app_context.h"
#include "core/base/profile.h"
#include "core/base/output_file.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"
#include "core/link/serial_link.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Set by the signal handler and polled by the capture loop and both fetch callbacks.
std::atomic<bool> g_interrupted{false};

// Sets the flag and nothing else; stopping the analyzer and saving are left to RunCapture, which
// sees the flag at its next poll.
extern "C" void OnInterrupt(int)
{
    g_interrupted = true;
}

struct SCaptureOptions {
    cli::CLinkOptions link;
    // 0 stands for "not given", here and in packets. The rules at the registration let exactly one
    // of the two through.
    double seconds = 0;
    long packets = 0;
    int mode = 0;
    std::string logDir;
    std::string filters;
    bool keepFilters = false;
    std::string output;
};

// A one-line counter on stderr, rewritten in place through the carriage return. The blanks at the
// end of the text cover what a longer line before it left behind.
class CProgress {
public:
    // Without a terminal Show() prints nothing, so a redirected stderr holds messages without
    // counter lines.
    CProgress() : m_tty(::isatty(STDERR_FILENO) == 1) {}
    void Show(size_t have, size_t waiting)
    {
        if (!m_tty)
            return;
        std::fprintf(stderr, "\r%zu packets fetched, %zu waiting   ", have, waiting);
        std::fflush(stderr);
        m_shown = true;
    }
    void End()
    {
        // Breaks the line only when a counter stands on it; a second End() in a row prints
        // nothing.
        if (m_shown)
            std::fprintf(stderr, "\n");
        m_shown = false;
    }

private:
    bool m_tty;
    bool m_shown = false;
};

// Prints the packet log's failure on stderr once per new text (not once per packet).
class CLogFailureReport {
public:
    void Check(const CKuvDoc& doc, CProgress& progress)
    {
        // Just the last text is remembered: A, A, B, A is printed as A, B, A. An empty failure
        // does not reset it.
        const std::string failure = doc.GetLogFailure();
        if (failure.empty() || failure == m_reported)
            return;
        m_reported = failure;
        // Ends the counter line first, so that the message starts on a line of its own.
        progress.End();
        std::fprintf(stderr, "quintar: packet log: %s; the capture goes on\n", failure.c_str());
        std::fflush(stderr);
    }

private:
    std::string m_reported;
};

// Checks the paths, connects, sets the filters, records while fetching once a second, stops,
// fetches the rest, saves, and then reports. Problems after the recording has started do not
// return early: what was fetched is saved before the status is decided.
int RunCapture(const SCaptureOptions& options)
{
    using clock = std::chrono::steady_clock;
    auto context = cli::MakeContext();
    // The log settings go into the overlay before the link and the document are created. stat()
    // follows symbolic links, so a link to a directory is accepted.
    if (!options.logDir.empty()) {
        struct stat st {};
        if (::stat(options.logDir.c_str(), &st) != 0)
            return cli::Fail("log directory does not exist: " + options.logDir);
        if (!S_ISDIR(st.st_mode))
            return cli::Fail("log directory is not a directory: " + options.logDir);
        cli::OverrideSetting(*context, profile_keys::kLogFile, options.logDir);
        cli::OverrideSetting(*context, profile_keys::kLogFileActive, "1");
    }
    std::string text, error;
    // Tested before connecting, so that an unwritable path is reported before anything is
    // recorded.
    if (!output_file::CheckWritable(options.output, false, error))
        return cli::Fail(error);
    CAnalyzerLink* link = cli::ConnectAnalyzer(*context, options.link, text, error);
    if (!link)
        return cli::Fail(error);

    CKuvDoc doc(*context);
    doc.OnNewDocument();
    context->SetAutoFetch(true);
    if (!options.filters.empty() && !LoadAndActivateFilters(doc, options.filters, error))
        return cli::Fail(error.empty() ? "the filters of " + options.filters + " were not activated" : error);
    // A filter table left by an earlier run would silently narrow this capture.
    if (options.filters.empty() && !options.keepFilters && !DeactivateFilters(doc))
        return cli::Fail("the analyzer's filters were not cleared (" + cli::LinkName(*link) + ")");
    if (!doc.StartRecording(static_cast<uint8_t>(options.mode)))
        return cli::Fail("the analyzer did not start recording (" + cli::LinkName(*link) + ")");

    // The handlers come in after the setup; until then a Ctrl-C has its default effect and ends
    // the program at once.
    g_interrupted = false;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGHUP, OnInterrupt);
    // Under a file-size limit a write fails with EFBIG instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // With --seconds the limit is SIZE_MAX, so the packet count does not end the loop.
    const size_t limit = options.packets > 0 ? static_cast<size_t>(options.packets) : SIZE_MAX;
    size_t have = 0;
    CProgress progress;
    CLogFailureReport logReport;
    logReport.Check(doc, progress);
    // The total ahead of the current tick. The callback is given the count of this tick alone:
    // with 300 before and 50 done it shows 350.
    size_t before = 0;
    const CFetchProgress fetchProgress = [&](size_t done, size_t) {
        // Shows every fiftieth packet to keep the terminal output small; returning false asks the
        // fetch to stop.
        if (done % 50 == 0)
            progress.Show(before + done, link->GetStatusBlock().packetsInBuffer);
        return !g_interrupted.load();
    };

    const auto start = clock::now();
    auto nextTick = start;
    while (!g_interrupted && link->IsConnected() && have < limit) {
        const auto now = clock::now();
        // Checked ahead of each tick, so a fetch under way is not cut off. With --seconds 2.5 and
        // quick fetches the ticks fall at 0, 1 and 2 s; what is recorded after the last one is
        // fetched after the stop.
        if (options.seconds > 0 && now - start >= std::chrono::duration<double>(options.seconds))
            break;
        if (now < nextTick) {
            // Sleeps 50 ms at most, so that a signal, a lost link or the end of the time is
            // noticed long before the next tick.
            std::this_thread::sleep_for(std::min<clock::duration>(nextTick - now, std::chrono::milliseconds(50)));
            continue;
        }
        // Ticks keep to a one-second grid from the start. After a slow fetch the missed ones are
        // dropped: due at 3.0 s but reached at 5.2 s, the next would be 4.0 s and is moved to 5.2
        // s, giving one tick at once instead of two.
        nextTick += std::chrono::milliseconds(1000);
        if (nextTick < now)
            nextTick = now;
        // one tick of the automatic fetch, as the application's timer runs it
        bool statusOk = false;
        before = have;
        // The loop condition keeps have below limit, so the subtraction cannot wrap. have counts
        // records received, including those later reported as dropped.
        have += AutoFetchTick(*context, fetchProgress, limit - have, &statusOk);
        logReport.Check(doc, progress);
        // Without a valid status the loop ends; whether the link is lost is settled below.
        if (!statusOk)
            break;
        // Stopped by itself (a trigger's post-trigger count ran out): fetch the rest and end.
        if (!link->IsRecording())
            break;
        progress.Show(have, link->GetStatusBlock().packetsInBuffer);
    }

    bool lost = !link->IsConnected();
    std::string drainProblem;
    if (!lost) {
        // Stop the analyzer but keep the log open until what was recorded up to the stop
        // is fetched, so that the log holds the whole capture.
        link->StopRecording();
        // After an interrupt the rest in the analyzer is left there, so that the program ends
        // soon. The callback adds done to have, which is not raised until the fetch returns.
        if (!g_interrupted && have < limit) {
            const SDrainResult drain = doc.FetchAfterStop(limit - have, [&](size_t done, size_t) {
                if (done % 50 == 0)
                    progress.Show(have + done, link->GetStatusBlock().packetsInBuffer);
                return !g_interrupted.load();
            });
            have += drain.fetched;
            logReport.Check(doc, progress);
            drainProblem = drain.problem;
        }
        // Asked again, because the link can also fail while stopping or fetching the rest.
        lost = !link->IsConnected();
    }
    doc.StopLog();
    progress.End();
    // From here a signal ends the program again, as nothing polls the flag any more.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);

    if (!doc.SaveFileOrFallback(options.output, "capture", error))
        return cli::Fail(error);
    const size_t dropped = doc.GetDroppedRecords();
    std::string summary = dropped == 0 ? std::to_string(have) + " packets fetched, "
                                       : std::to_string(have) + " records received, " + std::to_string(dropped) +
                                             " dropped as malformed, ";
    summary += std::to_string(doc.GetBadFetched()) + " bad, " + std::to_string(doc.GetPacketList().GetCount()) +
               " written to " + options.output;
    // have - dropped is the number of usable packets. The note appears when it exceeds the
    // capture's capacity; exactly kMaxPackets fit without loss.
    if (have - dropped > CKuvDoc::kMaxPackets)
        summary += " (a capture keeps the newest " + std::to_string(CKuvDoc::kMaxPackets) + ")";
    const size_t logLost = doc.GetLogLostLines();
    if (logLost > 0)
        summary += ", " + std::to_string(logLost) + (logLost == 1 ? " log line lost" : " log lines lost");
    // The first reason that applies is the one reported, a lost connection before the others. Each
    // carries the summary, since the file has been written by then. An interrupt alone is no
    // failure and ends with status 0.
    if (lost)
        return cli::Fail("connection to the analyzer lost" +
                         (link->GetFailure().empty() ? std::string() : " (" + link->GetFailure() + ")") + ": " +
                         summary);
    if (!drainProblem.empty())
        return cli::Fail(drainProblem + ": " + summary);
    // Some records dropped is just a note in the summary; all of them dropped means that the
    // capture holds no packet from this run.
    if (dropped > 0 && dropped == have)
        return cli::Fail("no record received could be read as a packet: " + summary);
    if (logLost > 0)
        return cli::Fail("packet log incomplete: " + summary);
    std::cout << summary << '\n';
    return 0;
}

cli::CCommandRegistrar reg(
    120, "capture", "Record on the analyzer, fetch the packets and save them as a capture",
    [](CLI::App& sub) -> cli::RunFunction {
        auto o = std::make_shared<SCaptureOptions>();
        cli::AddLinkOptions(sub, o->link);
        auto* seconds =
            sub.add_option("--seconds", o->seconds, "record this many seconds")->check(cli::PositiveNumber());
        auto* packets = sub.add_option("--packets", o->packets,
                                       "stop after this many packets; above " + std::to_string(CKuvDoc::kMaxPackets) +
                                           " the file keeps the newest " + std::to_string(CKuvDoc::kMaxPackets))
                            ->check(CLI::Range(1L, 100000000L));
        seconds->excludes(packets);
        packets->excludes(seconds);
        sub.add_option("--mode", o->mode, "0 keep the analyzer's buffer, 1 empty it first, 2 failed transactions only")
            ->check(CLI::Range(0, 2));
        sub.add_option("--filters", o->filters, "activate the filters and filter group of this capture file first")
            ->check(CLI::ExistingFile);
        sub.add_flag("--keep-filters", o->keepFilters,
                     "leave the analyzer's filter table as it is (without --filters and "
                     "this flag the table is cleared before the recording starts)")
            ->excludes("--filters");
        sub.add_option("--log", o->logDir,
                       "also write the packet log into this directory; a log failure is "
                       "reported at once and the capture goes on, but the exit status is 1 "
                       "when log lines were lost");
        sub.add_option("-o,--output", o->output, "capture file to write (.kuv)")->required();
        // Runs after parsing. The excludes rules stop both options together but not the lack of
        // both, so that is tested here. It goes by count(), which tells whether an option was
        // given, and throws so that the parser reports a usage error.
        sub.callback([seconds, packets] {
            if (seconds->count() == 0 && packets->count() == 0)
                throw CLI::ValidationError("--seconds or --packets", "one of them is required");
        });
        return [o] { return RunCapture(*o); };
    });

}  // namespace
