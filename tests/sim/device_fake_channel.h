#pragma once
// A hand-driven channel for the device-side tests: frames and host messages are queued by
// the test (from any thread) and handed over at the next RunUntil or HostReceive.

#include <deque>
#include <mutex>

#include "sim/channel/channel.h"

namespace kuvsim {

class CDeviceFakeChannel : public CSimChannel {
public:
    // Delivered at the next RunUntil; endUs 0 means "ends at that RunUntil's time".
    void InjectFrame(ChannelFrame frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingFrames.push_back(std::move(frame));
    }
    void InjectFrame(std::vector<uint8_t> bytes, bool failed = false, uint8_t quality = 0)
    {
        ChannelFrame f;
        f.bytes = std::move(bytes);
        f.failedTransaction = failed;
        f.lineQuality = quality;
        InjectFrame(std::move(f));
    }
    void QueueReceive(std::vector<uint8_t> message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receive.push_back(std::move(message));
    }
    void AddHeardId(std::array<uint8_t, 6> id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heard.push_back(id);
    }
    std::vector<std::vector<uint8_t>> Sent() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    std::vector<std::vector<uint8_t>> LevelCommands() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_level;
    }
    void RefuseSends(bool refuse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refuse = refuse;
    }
    uint64_t Now() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nowUs;
    }

    void SetFrameSink(FrameSink sink) override { m_sink = std::move(sink); }
    void RunUntil(uint64_t nowUs) override
    {
        std::deque<ChannelFrame> frames;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nowUs = nowUs;
            frames.swap(m_pendingFrames);
        }
        for (ChannelFrame& f : frames) {
            if (f.endUs == 0)
                f.endUs = nowUs;
            ++m_counters.framesOnChannel;
            if (f.crcError || f.shortFrame)
                ++m_counters.badFrames;
            if (m_sink)
                m_sink(f);
        }
    }
    bool HostSend(const std::vector<uint8_t>& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(message);
        return !m_refuse;
    }
    std::optional<std::vector<uint8_t>> HostReceive() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_receive.empty())
            return std::nullopt;
        auto m = std::move(m_receive.front());
        m_receive.pop_front();
        return m;
    }
    // 91 00: three bytes with the scale factor 10; 13: a count of 0x0102; 91 02 xx yy: nothing.
    std::optional<std::vector<uint8_t>> LevelCommand(const std::vector<uint8_t>& command) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_level.push_back(command);
        if (command == std::vector<uint8_t>{0x91, 0x00})
            return std::vector<uint8_t>{0x01, 0x00, 0x0A};
        if (command == std::vector<uint8_t>{0x13})
            return std::vector<uint8_t>{0x01, 0x02};
        return std::nullopt;
    }
    std::vector<std::array<uint8_t, 6>> TakeHeardIds(size_t maxCount) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::array<uint8_t, 6>> out;
        while (!m_heard.empty() && out.size() < maxCount) {
            out.push_back(m_heard.front());
            m_heard.pop_front();
        }
        return out;
    }
    std::optional<std::vector<std::string>> Control(const std::string& line) override
    {
        if (line == "ping")
            return std::vector<std::string>{"pong"};
        if (line == "help")
            return std::vector<std::string>{"ping  answers pong"};
        return std::nullopt;
    }
    ChannelCounters Counters() const override { return m_counters; }
    void SetTrace(std::function<void(const std::string&)> trace) override { m_trace = std::move(trace); }

private:
    mutable std::mutex m_mutex;
    FrameSink m_sink;
    std::function<void(const std::string&)> m_trace;
    std::deque<ChannelFrame> m_pendingFrames;
    std::deque<std::vector<uint8_t>> m_receive;
    std::deque<std::array<uint8_t, 6>> m_heard;
    std::vector<std::vector<uint8_t>> m_sent;
    std::vector<std::vector<uint8_t>> m_level;
    bool m_refuse = false;
    uint64_t m_nowUs = 0;
    ChannelCounters m_counters;
};

}  // namespace kuvsim
