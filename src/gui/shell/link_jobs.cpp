/*
 * Brings results from the link thread to the GUI thread and keeps both from using the link at
 * once. A finished job hands its result to Ready, which queues it under a lock and posts Deliver
 * to empty the queue on the GUI thread. The constructor ties the context's link runner, link gate
 * and report log to this object; Stop delivers what is left and unties them. AfterWaits parks work
 * that must not run inside a nested wait until EndWait has counted the last one down.
 */
#include "gui/shell/link_jobs.h"

#include "core/app/app_context.h"
#include "core/report/report_log.h"

#include <QHash>
#include <climits>

namespace {

QHash<const IRunContext*, CLinkJobs*>& Adapters()
{
    static QHash<const IRunContext*, CLinkJobs*> adapters;
    return adapters;
}

}  // namespace

CLinkJobs* CLinkJobs::Of(const IRunContext& context)
{
    return Adapters().value(&context, nullptr);
}

CLinkJobs::CLinkJobs(CAppContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_thread([&context] { return context.PeekLink(); })
{
    Adapters().insert(&m_context, this);
    // start and stop of the recording, for example
    m_context.SetLinkRunner([this](const CAppContext::LinkCall& call) {
        CAppContext* context = &m_context;
        // A call made from inside a job runs directly: posted instead, it would wait for the job
        // that is waiting for it.
        if (m_thread.IsLinkThread())
            return call(context->PeekLink());
        return RunWaiting<bool>([context, call] { return call(context->PeekLink()); });
    });
    m_context.SetLinkGate([this] {
        // On the link thread WaitIdle would wait for the very job that calls it.
        if (!m_thread.IsLinkThread())
            m_thread.WaitIdle(UINT32_MAX);
    });
    // Report lines of jobs (upload errors, the test log) go in on this thread.
    if (CReportLog* log = m_context.GetReportLog())
        log->SetOwnerThread(std::this_thread::get_id(), [this] {
            QMetaObject::invokeMethod(this, &CLinkJobs::TakeReportLines, Qt::QueuedConnection);
        });
}

void CLinkJobs::TakeReportLines()
{
    if (CReportLog* log = m_context.GetReportLog())
        log->TakeQueued();
}

CLinkJobs::~CLinkJobs()
{
    Stop();
}

void CLinkJobs::Ready(std::function<void()> deliver)
{
    {
        std::lock_guard<std::mutex> guard(m_readyLock);
        m_ready.push_back(std::move(deliver));
    }
    QMetaObject::invokeMethod(this, &CLinkJobs::Deliver, Qt::QueuedConnection);
}

void CLinkJobs::Deliver()
{
    // a job's lines before its result
    TakeReportLines();
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> guard(m_readyLock);
            if (m_ready.empty())
                return;
            next = std::move(m_ready.front());
            m_ready.pop_front();
        }
        // Counted down first, so a result that asks IsBusy is not counted itself; the lock is
        // already released, so the result may post new jobs.
        --m_undelivered;
        next();
    }
}

void CLinkJobs::AfterWaits(std::function<void()> fn)
{
    if (!IsWaiting()) {
        fn();
        return;
    }
    m_putOff.push_back(std::move(fn));
}

void CLinkJobs::EndWait()
{
    if (--m_waiting == 0 && !m_putOff.empty())
        QMetaObject::invokeMethod(this, &CLinkJobs::RunPutOff, Qt::QueuedConnection);
}

void CLinkJobs::RunPutOff()
{
    // one at a time: a put-off command that waits puts off the rest again
    while (!m_putOff.empty() && !IsWaiting()) {
        std::function<void()> next = std::move(m_putOff.front());
        m_putOff.pop_front();
        next();
    }
}

void CLinkJobs::Finish()
{
    // A result delivered below may call Finish again; the inner call returns at once.
    if (m_finishing)
        return;
    m_finishing = true;
    m_thread.WaitIdle(UINT32_MAX);
    Deliver();
    m_finishing = false;
}

void CLinkJobs::Stop()
{
    if (Adapters().value(&m_context) == this)
        Adapters().remove(&m_context);
    if (m_thread.IsStopped())
        return;
    Finish();
    m_context.SetLinkRunner(nullptr);
    m_context.SetLinkGate(nullptr);
    m_thread.Stop();
    if (CReportLog* log = m_context.GetReportLog())
        log->ClearOwnerThread();
}
