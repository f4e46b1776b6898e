#pragma once
// A small PC side of the analyzer's serial line for tests: opens the pty, sends command
// frames and reads paced replies with a deadline. Header-only so that other test programs
// can use it.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace kuvsim::test {

class CSimClient {
public:
    CSimClient() = default;
    explicit CSimClient(const std::string& path) { Open(path); }
    ~CSimClient() { Close(); }
    CSimClient(const CSimClient&) = delete;
    CSimClient& operator=(const CSimClient&) = delete;

    bool Open(const std::string& path)
    {
        Close();
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        termios tio{};
        if (tcgetattr(m_fd, &tio) == 0) {
            cfmakeraw(&tio);
            tio.c_cflag |= CLOCAL | CREAD;
            tcsetattr(m_fd, TCSANOW, &tio);
        }
        return true;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Why the last read failed: "timeout", "too long", "hangup".
    const std::string& LastError() const { return m_error; }

    // data after its length: one byte below 128, else two with the high bit set.
    static std::vector<uint8_t> WithLength(const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> out;
        if (data.size() < 128) {
            out.push_back(static_cast<uint8_t>(data.size()));
        } else {
            out.push_back(static_cast<uint8_t>(0x80 | (data.size() >> 8)));
            out.push_back(static_cast<uint8_t>(data.size() & 0xFF));
        }
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    static std::vector<uint8_t> Frame(uint8_t code, const std::vector<uint8_t>& data = {})
    {
        std::vector<uint8_t> out{code};
        if (code & 0x80) {
            const std::vector<uint8_t> body = WithLength(data);
            out.insert(out.end(), body.begin(), body.end());
        }
        return out;
    }

    bool SendRaw(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (m_fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{m_fd, POLLOUT, 0};
                ::poll(&p, 1, 10);
            } else {
                m_error = "hangup";
                return false;
            }
        }
        return m_fd >= 0;
    }
    bool SendCommand(uint8_t code, const std::vector<uint8_t>& data = {}) { return SendRaw(Frame(code, data)); }
    bool Pace() { return SendRaw({0x00}); }

    // One byte within timeoutMs.
    std::optional<uint8_t> ReadByte(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_fd >= 0) {
            uint8_t b = 0;
            const ssize_t n = ::read(m_fd, &b, 1);
            if (n == 1)
                return b;
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                m_error = "hangup";
                return std::nullopt;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
            if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
                m_error = "hangup";
                return std::nullopt;
            }
        }
        m_error = "timeout";
        return std::nullopt;
    }

    // Whatever arrives without pacing within timeoutMs (stops early at max bytes).
    std::vector<uint8_t> ReadRaw(size_t max, int timeoutMs)
    {
        std::vector<uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < max) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                break;
            auto b = ReadByte(static_cast<int>(left));
            if (!b)
                break;
            out.push_back(*b);
        }
        return out;
    }

    // A paced reply: the data bytes, or nothing on a time-out (each byte gets timeoutMs)
    // or when the announced count is above maxData.
    std::optional<std::vector<uint8_t>> ReadReply(int timeoutMs = 1000, size_t maxData = 32767)
    {
        auto first = ReadByte(timeoutMs);
        if (!first)
            return std::nullopt;
        size_t count = *first;
        if (*first & 0x80) {
            Pace();
            auto second = ReadByte(timeoutMs);
            if (!second)
                return std::nullopt;
            count = (static_cast<size_t>(*first & 0x7F) << 8) | *second;
        }
        m_announced = count;
        if (count > maxData) {
            m_error = "too long";
            return std::nullopt;
        }
        std::vector<uint8_t> data;
        data.reserve(count);
        while (data.size() < count) {
            Pace();
            auto b = ReadByte(timeoutMs);
            if (!b)
                return std::nullopt;
            data.push_back(*b);
        }
        return data;
    }
    // The count the last reply announced.
    size_t Announced() const { return m_announced; }

    std::optional<std::vector<uint8_t>> Exchange(uint8_t code, const std::vector<uint8_t>& data = {},
                                                 int timeoutMs = 1000, size_t maxData = 32767)
    {
        if (!SendCommand(code, data))
            return std::nullopt;
        return ReadReply(timeoutMs, maxData);
    }

    // Discards whatever is waiting.
    void Purge()
    {
        while (!ReadRaw(100, 20).empty()) {}
    }

private:
    int m_fd = -1;
    std::string m_error;
    size_t m_announced = 0;
};

}  // namespace kuvsim::test
