#include "sim/device/pty_port.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kuvsim {

namespace {

speed_t SpeedCode(uint32_t baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B19200;
    }
}

}  // namespace

CPtyPort::~CPtyPort()
{
    Close();
    Unlink();
}

bool CPtyPort::Open(const std::string& linkPath, std::string& error)
{
    Close();
    m_linkPath = linkPath;
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[PATH_MAX];
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        error = std::string("cannot prepare the pseudo-terminal: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    MakeRaw();
    m_slavePath = name;
    if (!m_linkPath.empty() && !Link(error)) {
        Close();
        return false;
    }
    return true;
}

bool CPtyPort::Recreate(std::string& error)
{
    const std::string link = m_linkPath;
    Close();
    return Open(link, error);
}

void CPtyPort::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CPtyPort::Link(std::string& error)
{
    struct stat st {};
    if (lstat(m_linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = "--link: " + m_linkPath + " exists and is not a symbolic link";
        return false;
    }
    const std::string temp = m_linkPath + ".tmp" + std::to_string(getpid());
    ::unlink(temp.c_str());
    if (symlink(m_slavePath.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), m_linkPath.c_str()) != 0) {
        error = "--link: cannot link " + m_linkPath + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void CPtyPort::Unlink()
{
    if (m_linkPath.empty())
        return;
    char target[PATH_MAX];
    const ssize_t n = readlink(m_linkPath.c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        if (m_slavePath == target)
            ::unlink(m_linkPath.c_str());
    }
}

long CPtyPort::Read(uint8_t* buffer, size_t size)
{
    if (m_fd < 0)
        return -1;
    const ssize_t n = ::read(m_fd, buffer, size);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return -1;  // EIO: no slave open
}

bool CPtyPort::Write(const uint8_t* data, size_t count)
{
    size_t done = 0;
    while (m_fd >= 0 && done < count) {
        const ssize_t n = ::write(m_fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The PC is not reading; wait a little for room rather than lose reply bytes.
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, 50) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return done == count;
}

void CPtyPort::Flush()
{
    if (m_fd >= 0)
        tcflush(m_fd, TCIOFLUSH);
}

bool CPtyPort::PeerClosed() const
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

void CPtyPort::MakeRaw()
{
    termios tio{};
    if (m_fd < 0 || tcgetattr(m_fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    tcsetattr(m_fd, TCSANOW, &tio);
}

void CPtyPort::SetSpeed(uint32_t baud)
{
    if (m_fd < 0)
        return;
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return;
    cfsetispeed(&tio, SpeedCode(baud));
    cfsetospeed(&tio, SpeedCode(baud));
    tcsetattr(m_fd, TCSANOW, &tio);
}

}  // namespace kuvsim
