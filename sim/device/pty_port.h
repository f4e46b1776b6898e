#pragma once
// The master side of the pseudo-terminal the PC opens as its serial port.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kuvsim {

class CPtyPort {
public:
    CPtyPort() = default;
    ~CPtyPort();
    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    // Opens a new master (non-blocking, raw line settings for the slave). When linkPath is
    // not empty it becomes a symbolic link to the slave; an existing file there is replaced
    // only when it is a symbolic link.
    bool Open(const std::string& linkPath, std::string& error);
    // Closes the master (the PC's side sees a hang-up) and opens a new one, re-pointing the link.
    bool Recreate(std::string& error);
    void Close();

    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& LinkPath() const { return m_linkPath; }

    // Reads what is there without waiting: the count, 0 when nothing, -1 when the PC's side
    // is closed (hung up).
    long Read(uint8_t* buffer, size_t size);
    // Writes all bytes it can without waiting; false when the PC's side is closed.
    bool Write(const uint8_t* data, size_t count);
    // Discards what is queued in both directions.
    void Flush();
    // The PC has closed the slave after having it open.
    bool PeerClosed() const;
    // Sets the line speed in the terminal settings (cosmetic on a pty).
    void SetSpeed(uint32_t baud);
    // Raw 8N1 without echo at 19200 baud: done when the pty is made and whenever the PC has
    // closed it, so that the next opener does not find a previous opener's mode.
    void MakeRaw();

private:
    bool Link(std::string& error);
    void Unlink();

    int m_fd = -1;
    std::string m_slavePath;
    std::string m_linkPath;
};

}  // namespace kuvsim
