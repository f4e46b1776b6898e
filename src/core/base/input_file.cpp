#include "core/base/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace input_file {

namespace {

std::string TooLarge(const std::string& path, const std::string& kind, uint64_t size, uint64_t maxBytes)
{
    return NotA(path, kind, SizeText(size) + ", more than the " + SizeText(maxBytes) + " allowed");
}

}  // namespace

std::string SizeText(uint64_t bytes)
{
    const struct {
        uint64_t size;
        const char* name;
    } units[] = {
        {uint64_t{1} << 40, "TiB"}, {uint64_t{1} << 30, "GiB"}, {uint64_t{1} << 20, "MiB"}, {uint64_t{1} << 10, "KiB"}};
    for (const auto& unit : units) {
        if (bytes < unit.size)
            continue;
        char text[48];
        if (bytes % unit.size == 0)
            std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes / unit.size), unit.name);
        else
            std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / static_cast<double>(unit.size),
                          unit.name);
        return text;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string NotA(const std::string& path, const std::string& kind, const std::string& reason)
{
    return path + ": not a " + kind + " (" + reason + ")";
}

bool OpenRegular(const std::string& path, uint64_t maxBytes, const std::string& kind, int& fd, std::string& error)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = NotA(path, kind, S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
        ::close(fd);
        fd = -1;
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        error = TooLarge(path, kind, static_cast<uint64_t>(st.st_size), maxBytes);
        ::close(fd);
        fd = -1;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool ReadUpTo(int fd, const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error)
{
    uint8_t chunk[65536];
    while (bytes.size() < limit) {
        const size_t want = std::min(sizeof chunk, limit - bytes.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": read error (" + std::strerror(errno) + ")";
            return false;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return true;
}

bool ReadWhole(const std::string& path, uint64_t maxBytes, const std::string& kind, std::vector<uint8_t>& bytes,
               std::string& error)
{
    bytes.clear();
    int fd = -1;
    if (!OpenRegular(path, maxBytes, kind, fd, error))
        return false;
    const bool read = ReadUpTo(fd, path, static_cast<size_t>(maxBytes) + 1, bytes, error);
    ::close(fd);
    if (read && bytes.size() > maxBytes) {
        error = TooLarge(path, kind, bytes.size(), maxBytes);
        return false;
    }
    return read;
}

}  // namespace input_file
