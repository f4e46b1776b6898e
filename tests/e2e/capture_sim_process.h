#pragma once
// kuv-sim as a child process for the e2e tests: the pty path from its first stdout line,
// control commands on its stdin, answers (ending with "ok" or "error: ...") on its stdout.

#include "tests/e2e/die_with_parent.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class CCaptureSim {
public:
    CCaptureSim() = default;
    ~CCaptureSim() { Stop(); }
    CCaptureSim(const CCaptureSim&) = delete;
    CCaptureSim& operator=(const CCaptureSim&) = delete;

    bool Start(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe(in) != 0)
            return false;
        if (::pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        m_pid = StartChild(KUV_SIM_PATH, args, [&] {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
        });
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return m_pid > 0 && ReadLine(m_path, 5000) && !m_path.empty();
    }

    const std::string& Path() const { return m_path; }

    // The answer lines of one control command, without the final "ok"; empty with
    // *ok false when the simulator answered with an error or not at all.
    std::vector<std::string> Control(const std::string& line, bool* ok = nullptr)
    {
        std::vector<std::string> lines;
        if (ok)
            *ok = false;
        const std::string text = line + "\n";
        if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return lines;
        std::string answer;
        while (ReadLine(answer, 5000)) {
            if (answer == "ok") {
                if (ok)
                    *ok = true;
                return lines;
            }
            if (answer.rfind("error:", 0) == 0)
                return {answer};
            lines.push_back(answer);
        }
        return lines;
    }

    // Whether a line of the answer to a control command contains expected.
    bool Command(const std::string& line, const std::string& expected)
    {
        for (const std::string& answer : Control(line))
            if (answer.find(expected) != std::string::npos)
                return true;
        return false;
    }

    // A number from the "counters" or "status" answer ("frames recorded: 12").
    long Counter(const std::string& verb, const std::string& name)
    {
        for (const std::string& l : Control(verb))
            if (l.rfind(name + ": ", 0) == 0)
                return std::stol(l.substr(name.size() + 2));
        return -1;
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        ::close(m_in);
        ::close(m_out);
    }

private:
    bool ReadLine(std::string& line, int timeoutMs)
    {
        line.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return false;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_path;
    std::string m_buffer;
};
