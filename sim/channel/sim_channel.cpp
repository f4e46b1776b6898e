// Minimal channel: idle, accepts host messages, answers nothing yet.
#include "sim/channel/channel.h"

#include <deque>

namespace kuvsim {
namespace {

class CIdleChannel : public CSimChannel {
public:
    void SetFrameSink(FrameSink sink) override { m_sink = std::move(sink); }
    void RunUntil(uint64_t nowUs) override { m_nowUs = nowUs; }
    bool HostSend(const std::vector<uint8_t>& message) override { return !message.empty(); }
    std::optional<std::vector<uint8_t>> HostReceive() override
    {
        if (m_rx.empty())
            return std::nullopt;
        auto m = m_rx.front();
        m_rx.pop_front();
        return m;
    }
    std::optional<std::vector<uint8_t>> LevelCommand(const std::vector<uint8_t>&) override { return std::nullopt; }
    std::vector<std::array<uint8_t, 6>> TakeHeardIds(size_t) override { return {}; }
    std::optional<std::vector<std::string>> Control(const std::string&) override { return std::nullopt; }
    ChannelCounters Counters() const override { return {}; }
    void SetTrace(std::function<void(const std::string&)> trace) override { m_trace = std::move(trace); }

private:
    FrameSink m_sink;
    std::function<void(const std::string&)> m_trace;
    std::deque<std::vector<uint8_t>> m_rx;
    uint64_t m_nowUs = 0;
};

}  // namespace

std::unique_ptr<CSimChannel> CreateSimChannel(const ChannelOptions&, std::string& error)
{
    error.clear();
    return std::make_unique<CIdleChannel>();
}

}  // namespace kuvsim
