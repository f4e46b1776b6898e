#pragma once
// The byte transport under the serial link, and the POSIX serial port that implements it.

#include <cstddef>
#include <cstdint>
#include <string>

class CByteTransport {
public:
    virtual ~CByteTransport() = default;

    // Re-configures the line speed; false when the rate is not accepted.
    virtual bool SetBaudRate(int baud) = 0;
    // Writes the whole buffer; errors are not reported.
    virtual void Write(const uint8_t* data, size_t count) = 0;
    // Reads up to count bytes, waiting at most timeoutMs for the first one. Returns the
    // count read, 0 on error or time-out.
    virtual size_t Read(uint8_t* data, size_t count, int timeoutMs) = 0;
    // Reads away what has arrived and not been read, without waiting, up to maxBytes.
    // Returns the count read away.
    virtual size_t DiscardInput(size_t maxBytes);
    // True once the far side has hung up or the device failed: reads cannot succeed.
    virtual bool IsBroken() const { return false; }
};

// A serial device on termios: raw 8N1, no flow control, DTR and RTS off where the device
// has modem lines (a pseudo-terminal has none, which is fine).
class CSerialPort : public CByteTransport {
public:
    CSerialPort() = default;
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens an existing device for reading and writing, exclusively (TIOCEXCL and an
    // advisory flock), and sets the line.
    bool Open(const std::string& path, int baud);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetLastError() const { return m_error; }

    bool SetBaudRate(int baud) override;
    void Write(const uint8_t* data, size_t count) override;
    size_t Read(uint8_t* data, size_t count, int timeoutMs) override;
    bool IsBroken() const override { return m_broken; }
    // The driver took the low-latency mode at Open.
    bool IsLowLatency() const { return m_lowLatency; }

private:
    bool SetLowLatency();

    int m_fd = -1;
    bool m_lowLatency = false;
    bool m_broken = false;
    std::string m_error;
};
