// A hostile analyzer on a pseudo-terminal: it speaks the framing correctly (length
// fields, one reply byte per pacing byte) but answers what a test scripts, and may send
// bytes nobody asked for. For the CLI run against it over a real pty.
#pragma once

#include "tests/sim/sim_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class CHostileDevice {
public:
    using Bytes = std::vector<uint8_t>;
    // The reply data of a command frame (without its length field).
    using Handler = std::function<Bytes(const Bytes& frame)>;

    explicit CHostileDevice(Handler handler) : m_handler(std::move(handler))
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_path = ::ptsname(m_master);
        m_thread = std::thread([this] { Run(); });
    }
    ~CHostileDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
    }
    CHostileDevice(const CHostileDevice&) = delete;
    CHostileDevice& operator=(const CHostileDevice&) = delete;

    const std::string& Path() const { return m_path; }
    // Bytes sent every periodMs whatever the PC does (0: none).
    void SendUnasked(Bytes bytes, int periodMs)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_unasked = std::move(bytes);
        m_unaskedPeriodMs = periodMs;
    }
    // Bytes sent unasked inside every reply to command, in one write with the reply byte
    // that the pace-th pacing byte asks for (0: the first byte), before it.
    void SendInReplies(uint8_t command, size_t pace, Bytes bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_inReplyCommand = command;
        m_inReplyPace = pace;
        m_inReply = std::move(bytes);
    }
    size_t Frames() const { return m_frames; }

    static Bytes WithLength(const Bytes& data) { return kuvsim::test::CSimClient::WithLength(data); }

private:
    void Run()
    {
        Bytes frame, pending;
        uint8_t replying = 0;  // the command of the reply in progress
        size_t paces = 0;
        auto lastUnasked = std::chrono::steady_clock::now();
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            const int r = ::poll(&p, 1, 5);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                const auto now = std::chrono::steady_clock::now();
                if (m_unaskedPeriodMs > 0 && now - lastUnasked >= std::chrono::milliseconds(m_unaskedPeriodMs)) {
                    lastUnasked = now;
                    Write(m_unasked.data(), m_unasked.size());
                }
            }
            if (r <= 0 || !(p.revents & POLLIN))
                continue;
            uint8_t in[512];
            const ssize_t n = ::read(m_master, in, sizeof in);
            for (ssize_t i = 0; i < n; ++i) {
                const uint8_t b = in[i];
                if (!pending.empty() && b == 0x00) {  // pacing: the next reply byte
                    SendReplyByte(replying, ++paces, pending[0]);
                    pending.erase(pending.begin());
                    continue;
                }
                pending.clear();
                frame.push_back(b);
                if (!Complete(frame))
                    continue;
                ++m_frames;
                const Bytes reply = WithLength(m_handler(frame));
                replying = frame[0];
                paces = 0;
                frame.clear();
                SendReplyByte(replying, 0, reply[0]);
                pending.assign(reply.begin() + 1, reply.end());
            }
        }
    }

    void SendReplyByte(uint8_t command, size_t pace, uint8_t byte)
    {
        Bytes out;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_inReply.empty() && command == m_inReplyCommand && pace == m_inReplyPace)
                out = m_inReply;
        }
        out.push_back(byte);
        Write(out.data(), out.size());
    }

    static bool Complete(const Bytes& f)
    {
        if (!(f[0] & 0x80))
            return true;
        if (f.size() < 2)
            return false;
        if (f[1] & 0x80)
            return f.size() >= 3 && f.size() == 3 + ((static_cast<size_t>(f[1] & 0x7F) << 8) | f[2]);
        return f.size() == 2u + f[1];
    }

    void Write(const uint8_t* data, size_t count)
    {
        while (count > 0) {
            const ssize_t n = ::write(m_master, data, count);
            if (n <= 0)
                return;
            data += n;
            count -= static_cast<size_t>(n);
        }
    }

    Handler m_handler;
    int m_master = -1;
    std::string m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_frames{0};
    std::mutex m_lock;
    Bytes m_unasked;
    int m_unaskedPeriodMs = 0;
    uint8_t m_inReplyCommand = 0;
    size_t m_inReplyPace = 0;
    Bytes m_inReply;
};
