#include "gui/shell/link_jobs.h"

#include "core/app/app_context.h"

#include <climits>

CLinkJobs::CLinkJobs(CAppContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_thread([&context] { return context.PeekLink(); })
{
    m_context.SetLinkGate([this] {
        if (!m_thread.IsLinkThread())
            m_thread.WaitIdle(UINT32_MAX);
    });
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
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> guard(m_readyLock);
            if (m_ready.empty())
                return;
            next = std::move(m_ready.front());
            m_ready.pop_front();
        }
        --m_undelivered;
        next();
    }
}

void CLinkJobs::Finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_thread.WaitIdle(UINT32_MAX);
    Deliver();
    m_finishing = false;
}

void CLinkJobs::Stop()
{
    if (m_thread.IsStopped())
        return;
    Finish();
    m_context.SetLinkGate(nullptr);
    m_thread.Stop();
}
