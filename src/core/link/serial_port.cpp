#include "core/link/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool SpeedOf(int baud, speed_t& speed)
{
    switch (baud) {
    case 1200: speed = B1200; return true;
    case 2400: speed = B2400; return true;
    case 4800: speed = B4800; return true;
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    default: return false;
    }
}

}  // namespace

// Each Read has a zero time-out, so the loop ends at the first empty read. The cap ends it on a
// line that keeps sending: with maxBytes 300 the reads ask for at most 256 and then, if that was
// filled, 44 bytes.
size_t CByteTransport::DiscardInput(size_t maxBytes)
{
    uint8_t scratch[256];
    size_t discarded = 0;
    while (discarded < maxBytes) {
        const size_t n = Read(scratch, std::min(sizeof scratch, maxBytes - discarded), 0);
        if (n == 0)
            break;
        discarded += n;
    }
    return discarded;
}

CSerialPort::~CSerialPort()
{
    Close();
}

void CSerialPort::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // The -1 makes a second Close do nothing, so the destructor may follow an explicit Close.
        m_fd = -1;
    }
}

bool CSerialPort::Open(const std::string& path, int baud)
{
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!isatty(fd)) {
        m_error = path + ": not a serial device";
        ::close(fd);
        return false;
    }
    // No sharing: another program that honours the lock cannot open it too.
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        m_error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // TIOCEXCL does not hold for root; the advisory lock that terminal programs take does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_error = path + ": in use by another program";
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_broken = false;
    if (!SetBaudRate(baud)) {
        Close();
        return false;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(m_fd, TIOCMBIC, &lines);  // a pty has no modem lines
    m_lowLatency = SetLowLatency();
    return true;
}

bool CSerialPort::SetLowLatency()
{
    // Every paced reply byte is a round trip: a USB adapter that waits for its latency
    // timer before passing a byte on makes each one slow. A driver without the flag
    // (a pty, some adapters) refuses it, which is fine.
    serial_struct serial{};
    if (ioctl(m_fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(m_fd, TIOCSSERIAL, &serial) == 0;
}

bool CSerialPort::SetBaudRate(int baud)
{
    if (m_fd < 0)
        return false;
    speed_t speed;
    // The rate is looked up before the device is touched, so an unsupported one leaves the line as
    // it was.
    if (!SpeedOf(baud, speed)) {
        m_error = "baud rate " + std::to_string(baud) + " not supported";
        return false;
    }
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0) {
        m_error = std::string("tcgetattr: ") + std::strerror(errno);
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem status lines, and CREAD enables the receiver.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 || tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        m_error = std::string("line settings: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void CSerialPort::Write(const uint8_t* data, size_t count)
{
    size_t done = 0;
    int idle = 0;
    while (m_fd >= 0 && done < count) {
        ssize_t n = ::write(m_fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            idle = 0;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Each wait lasts at most 1 ms, and 1000 waits without progress give up after about a
        // second, dropping the rest. Any byte accepted restarts the count.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && idle < 1000) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 1) < 0 && errno != EINTR)
                return;
            ++idle;
            continue;
        }
        return;  // write errors are not reported
    }
}

size_t CSerialPort::Read(uint8_t* data, size_t count, int timeoutMs)
{
    if (m_fd < 0 || count == 0)
        return 0;
    if (timeoutMs < 0)
        timeoutMs = 0;
    // Raw mode with VMIN = VTIME = 0: read() returns 0 when nothing is waiting, so the
    // wait and the hang-up are told by poll().
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        // Input is tested before hang-up, so bytes still waiting when the far side goes away are
        // delivered first.
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                m_broken = true;
            return 0;
        }
        const ssize_t n = ::read(m_fd, data, count);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty read alone is no failure; it marks the port broken only together with a hang-up
        // or error from poll().
        if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (p.revents & (POLLHUP | POLLERR)))
            m_broken = true;
        return 0;
    }
}
