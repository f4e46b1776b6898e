#pragma once
// CLinkThread: the one thread that talks to the analyzer while the application runs.
// Jobs run there one at a time in the order they were posted; a job's result goes to its
// completion, which runs on the link thread right after the job (a caller that wants it
// elsewhere forwards it from there). After every job the thread publishes what the
// callers may read of the link without talking to it (SLinkState).

#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CLinkThread {
public:
    using Job = std::function<void()>;
    // The link the jobs talk to (read on the link thread when the state is published);
    // may return nullptr.
    using LinkSource = std::function<CAnalyzerLink*()>;

    explicit CLinkThread(LinkSource source);
    ~CLinkThread();
    CLinkThread(const CLinkThread&) = delete;
    CLinkThread& operator=(const CLinkThread&) = delete;

    // Queues job behind every job posted before it. dropped is called instead (on the
    // thread that stops this one) when the thread stops before the job has started.
    // False, with neither called, once the thread has stopped.
    bool Post(Job job, Job dropped = {});

    // Queues fn; done receives its result on the link thread once it has run, or
    // std::nullopt when the job was dropped.
    template <class R>
    bool Call(std::function<R()> fn, std::function<void(std::optional<R>)> done)
    {
        auto shared = std::make_shared<std::function<void(std::optional<R>)>>(std::move(done));
        // the state is published before the result leaves, so whoever takes the result
        // reads the link as the job left it
        return Post(
            [this, fn = std::move(fn), shared] {
                std::optional<R> result(fn());
                PublishState();
                (*shared)(std::move(result));
            },
            [shared] { (*shared)(std::nullopt); });
    }

    // Jobs queued or running.
    size_t GetPending() const;
    bool IsIdle() const { return GetPending() == 0; }
    // Waits at most timeoutMs for every job posted so far to end; false when time ran out.
    bool WaitIdle(uint32_t timeoutMs) const;
    // Lets the running job end, drops the jobs still queued (their dropped handlers run
    // here) and ends the thread. Posting fails from then on.
    void Stop();
    bool IsStopped() const;
    // True on the link thread itself.
    bool IsLinkThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // The state published after the last job (and at start).
    SLinkState GetState() const;
    // Reads the state of the link now and publishes it; link thread only.
    void PublishState();
    // The same on the calling thread while no job runs or waits, for a caller that used
    // the link itself while the thread was idle; no job starts meanwhile. False, nothing
    // published, when a job runs or waits.
    bool PublishStateIfIdle();

private:
    struct SEntry {
        Job job;
        Job dropped;
    };
    void Run();

    LinkSource m_source;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    mutable std::condition_variable m_idle;
    std::deque<SEntry> m_queue;
    bool m_running = false;  // a job is running
    bool m_stopping = false;
    bool m_stopped = false;
    SLinkState m_state;
    std::thread m_thread;
};
