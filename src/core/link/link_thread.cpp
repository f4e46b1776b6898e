/*
 * Runs posted jobs one by one on a single thread and keeps a copy of the link's state, guarded by
 * a mutex, for readers on other threads. Post appends to the queue and wakes Run, which takes the
 * front entry, calls it with the mutex free, publishes the state and reports idle. Stop takes over
 * the queue, joins the thread and then calls the dropped handlers of what was left.
 */
#include "core/link/link_thread.h"

#include <chrono>

CLinkThread::CLinkThread(LinkSource source) : m_source(std::move(source))
{
    m_state = ReadLinkState(m_source ? m_source() : nullptr);
    m_thread = std::thread([this] { Run(); });
}

CLinkThread::~CLinkThread()
{
    Stop();
}

SLinkState ReadLinkState(CAnalyzerLink* link)
{
    SLinkState state;
    if (!link)
        return state;
    state.present = true;
    state.connected = link->IsConnected();
    state.kind = link->GetDeviceKind();
    state.status = link->GetStatusBlock();
    state.lastStatusTime = link->GetLastStatusTime();
    // CSerialLink::GetStatus sets the time to 0 when a refresh fails, so 0 marks a block that no
    // longer holds.
    state.statusValid = link->GetLastStatusTime() != 0;
    state.fetchBatch = link->GetFetchBatch();
    state.ownNeuronId = link->OwnNeuronId();
    state.failure = link->GetFailure();
    return state;
}

void CLinkThread::PublishState()
{
    SLinkState state = ReadLinkState(m_source ? m_source() : nullptr);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_state = std::move(state);
}

bool CLinkThread::PublishStateIfIdle()
{
    // Held during the read of the link as well: Run needs this mutex to take a job, so none can
    // start meanwhile.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_running || !m_queue.empty())
        return false;
    m_state = ReadLinkState(m_source ? m_source() : nullptr);
    return true;
}

SLinkState CLinkThread::GetState() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_state;
}

bool CLinkThread::Post(Job job, Job dropped)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_stopping || m_stopped)
            return false;
        m_queue.push_back({std::move(job), std::move(dropped)});
    }
    m_wake.notify_one();
    return true;
}

size_t CLinkThread::GetPending() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_queue.size() + (m_running ? 1 : 0);
}

bool CLinkThread::WaitIdle(uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_queue.empty() && !m_running; });
}

bool CLinkThread::IsStopped() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_stopped;
}

void CLinkThread::Stop()
{
    std::deque<SEntry> left;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_stopped)
            return;
        m_stopping = true;
        // Taken under the lock, so Run cannot start these entries, and their handlers can run
        // below without the mutex.
        left.swap(m_queue);
    }
    m_wake.notify_one();
    // A thread cannot join itself, so a job that calls Stop passes by here.
    if (m_thread.joinable() && !IsLinkThread())
        m_thread.join();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopped = true;
    }
    m_idle.notify_all();
    for (SEntry& entry : left)
        if (entry.dropped)
            entry.dropped();
}

void CLinkThread::Run()
{
    for (;;) {
        SEntry entry;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            entry = std::move(m_queue.front());
            m_queue.pop_front();
            // Set in the same locked step as the pop; otherwise WaitIdle could see an empty queue
            // and no running job in between.
            m_running = true;
        }
        if (entry.job)
            entry.job();
        PublishState();
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_running = false;
        }
        m_idle.notify_all();
    }
}
