#pragma once
// CLinkJobs: the desktop application's way to the link thread. Jobs are posted to the
// core's CLinkThread; their results come back as queued calls into the GUI thread. It
// also installs the context's link gate: code on the GUI thread that still uses the link
// directly waits there until no job runs, so the link is never used from two threads.

#include "core/link/link_thread.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CAppContext;
class IRunContext;

class CLinkJobs : public QObject {
    Q_OBJECT
public:
    explicit CLinkJobs(CAppContext& context, QObject* parent = nullptr);
    ~CLinkJobs() override;
    CLinkJobs(const CLinkJobs&) = delete;
    CLinkJobs& operator=(const CLinkJobs&) = delete;

    // Runs job on the link thread, then done with its result on the GUI thread, unless
    // receiver has gone by then. False when the thread has stopped.
    template <class R>
    bool Run(QObject* receiver, std::function<R()> job, std::function<void(R)> done)
    {
        // made here, only passed on by the link thread
        struct STarget {
            QPointer<QObject> receiver;
            std::function<void(R)> done;
        };
        auto target = std::make_shared<STarget>(STarget{receiver, std::move(done)});
        // what a use of the link on this thread left is read while nothing runs there,
        // so that the state read during the job is not older than that
        m_thread.PublishStateIfIdle();
        const bool posted = m_thread.Post([this, target, job = std::move(job)] {
            auto result = std::make_shared<R>(job());
            // published before the result leaves: the GUI reads the link as the job left it
            m_thread.PublishState();
            Ready([target, result] {
                if (target->receiver)
                    target->done(std::move(*result));
            });
        });
        if (posted)
            ++m_undelivered;
        return posted;
    }

    // Runs job on the link thread and waits for its result in an event loop of its own:
    // every window keeps painting and taking input meanwhile (a modal flow without the
    // analyzer's wait on this thread). Runs job here when the thread has stopped.
    template <class R>
    R RunWaiting(std::function<R()> job)
    {
        struct SWait {
            bool ended = false;
            R result{};
            QPointer<QEventLoop> loop;
        };
        auto wait = std::make_shared<SWait>();
        QEventLoop loop;
        wait->loop = &loop;
        if (!Run<R>(this, job, [wait](R result) {
                wait->result = std::move(result);
                wait->ended = true;
                if (wait->loop)
                    wait->loop->quit();
            }))
            return job();
        ++m_waiting;
        while (!wait->ended)
            loop.exec();
        EndWait();
        return std::move(wait->result);
    }

    // A RunWaiting is under way on this thread: its caller goes on when it returns, so
    // what would pull the ground from under it (closing its document, a command that
    // would wait inside it) is put off with AfterWaits.
    bool IsWaiting() const { return m_waiting > 0; }
    // Runs fn from the event loop once no RunWaiting is under way (at once when none is),
    // in the order given.
    void AfterWaits(std::function<void()> fn);

    // A job or its result is under way: posted and not yet delivered.
    bool IsBusy() const { return m_undelivered > 0 || !m_thread.IsIdle(); }
    // The link thread runs or holds a job.
    bool IsThreadBusy() const { return !m_thread.IsIdle(); }
    // The link's state published after the last job.
    SLinkState State() const { return m_thread.GetState(); }
    // Waits for every job posted so far to end (each ends by its link's deadlines) and
    // delivers their results at once. Jobs posted by those results are not waited for.
    void Finish();
    // True while Finish runs: results should not post follow-up work.
    bool IsFinishing() const { return m_finishing; }
    // Finish, then ends the thread; the context's gate is removed.
    void Stop();

    CLinkThread& Thread() { return m_thread; }
    // The adapter of the application that runs on context; nullptr when there is none
    // (dialogs then talk to the link themselves, as they did before the link thread).
    static CLinkJobs* Of(const IRunContext& context);

private:
    // Link thread: queues a result and asks the GUI thread to deliver it.
    void Ready(std::function<void()> deliver);
    void Deliver();
    void TakeReportLines();
    void EndWait();
    void RunPutOff();

    CAppContext& m_context;
    CLinkThread m_thread;
    std::mutex m_readyLock;
    std::deque<std::function<void()>> m_ready;
    int m_undelivered = 0;  // GUI thread only
    int m_waiting = 0;      // RunWaiting calls under way
    std::deque<std::function<void()>> m_putOff;
    bool m_finishing = false;
};
