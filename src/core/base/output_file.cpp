#include "core/base/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace output_file {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links

std::string Reason(int e)
{
    return std::strerror(e);
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows path link by link to what it finally names (which may not exist yet).
bool FollowLinks(const std::string& path, std::string& final, struct stat& st, bool& exists, int& err)
{
    std::string p = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                err = errno;
                return false;
            }
            exists = false;
            final = p;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            final = p;
            return true;
        }
        if (hops == kMaxLinks) {
            err = ELOOP;
            return false;
        }
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buffer, sizeof buffer - 1);
        if (n < 0) {
            err = errno;
            return false;
        }
        const std::string link(buffer, static_cast<size_t>(n));
        if (link.empty() || link[0] == '/' || p.find('/') == std::string::npos)
            p = link;
        else
            p = DirectoryOf(p) + "/" + link;
    }
}

bool WriteAll(int fd, const void* data, size_t size, int& err)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates a new temporary file next to target; its name goes to temp.
int CreateTemp(const std::string& target, std::string& temp)
{
    const std::string base = target + ".tmp" + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = attempt == 0 ? base : base + "." + std::to_string(attempt);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteThroughTemp(const std::string& path, const STarget& target, const void* data, size_t size, std::string& error)
{
    std::string temp;
    const int fd = CreateTemp(target.path, temp);
    if (fd < 0) {
        error = path + ": cannot be written (" + Reason(errno) + ")";
        return false;
    }
    int err = 0;
    bool ok = WriteAll(fd, data, size, err);
    if (ok && target.exists && ::fchmod(fd, static_cast<mode_t>(target.mode)) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error = path + ": writing failed (" + Reason(err ? err : EIO) + ")";
        return false;
    }
    if (::rename(temp.c_str(), target.path.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        error = path + ": cannot be replaced (" + Reason(err) + ")";
        return false;
    }
    return true;
}

bool WriteInPlace(const std::string& path, const STarget& target, const void* data, size_t size, std::string& error)
{
    const bool toStdout = target.kind == EKind::kStdout;
    if (toStdout)
        std::fflush(stdout);  // what was printed before comes first
    const int fd = toStdout ? STDOUT_FILENO : ::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot be written (" + Reason(errno) + ")";
        return false;
    }
    int err = 0;
    bool ok = WriteAll(fd, data, size, err);
    if (!toStdout && ::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        error = (toStdout ? std::string("standard output") : path) + ": writing failed (" + Reason(err) + ")";
        return false;
    }
    return true;
}

bool MakeDirectories(const std::string& dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = DirectoryOf(dir);
    if (parent != dir && !MakeDirectories(parent))
        return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string Absolute(const char* value)
{
    return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

bool ResolveTarget(const std::string& path, bool allowStdout, STarget& target, std::string& error)
{
    target = STarget{};
    if (allowStdout && path == kStdout) {
        target.kind = EKind::kStdout;
        target.path = path;
        return true;
    }
    if (path.empty()) {
        error = "no output file named";
        return false;
    }
    struct stat st {};
    int err = 0;
    if (!FollowLinks(path, target.path, st, target.exists, err)) {
        error = path + ": cannot be written (" + Reason(err) + ")";
        return false;
    }
    if (!target.exists && ::stat(path.c_str(), &st) == 0) {
        // a link the kernel resolves itself (/dev/stdout, /proc/self/fd/N): written in place
        target.path = path;
        if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            target.kind = EKind::kStream;
            return true;
        }
    } else if (!target.exists || S_ISREG(st.st_mode)) {
        target.kind = EKind::kFile;
        target.mode = static_cast<unsigned>(st.st_mode & 07777);
        return true;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        target.kind = EKind::kStream;
        return true;
    }
    if (S_ISDIR(st.st_mode))
        error = path + ": cannot be replaced (" + Reason(EISDIR) + ")";
    else
        error = path + ": cannot be replaced (neither a file, a character device nor a FIFO)";
    return false;
}

bool CheckWritable(const std::string& path, bool allowStdout, std::string& error)
{
    STarget target;
    if (!ResolveTarget(path, allowStdout, target, error))
        return false;
    if (target.kind == EKind::kStdout)
        return true;
    if (target.kind == EKind::kStream) {
        if (::access(target.path.c_str(), W_OK) == 0)
            return true;
        error = path + ": cannot be written (" + Reason(errno) + ")";
        return false;
    }
    std::string temp;
    const int fd = CreateTemp(target.path, temp);
    if (fd < 0) {
        error = path + ": cannot be written (" + Reason(errno) + ")";
        return false;
    }
    ::close(fd);
    ::unlink(temp.c_str());
    return true;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsStandardOutput(const std::string& path)
{
    if (path == kStdout)
        return true;
    struct stat out {
    }, st{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &st) == 0 && out.st_dev == st.st_dev &&
           out.st_ino == st.st_ino;
}

bool CheckNotInput(const std::string& input, const std::string& output, std::string& error)
{
    if (output == kStdout || !IsSameFile(input, output))
        return true;
    error = output + ": is the input file " + input + "; choose another output";
    return false;
}

bool WriteFile(const std::string& path, const void* data, size_t size, std::string& error, bool allowStdout)
{
    STarget target;
    if (!ResolveTarget(path, allowStdout, target, error))
        return false;
    if (target.kind == EKind::kFile)
        return WriteThroughTemp(path, target, data, size, error);
    return WriteInPlace(path, target, data, size, error);
}

bool WriteFallbackFile(const std::string& stem, const std::string& extension, const void* data, size_t size,
                       std::string& savedPath, std::string& error)
{
    const time_t now = ::time(nullptr);
    struct tm local {};
    char stamp[32] = "0";
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string name = stem + "-" + stamp + "-" + std::to_string(::getpid()) + extension;

    std::string state = Absolute(std::getenv("XDG_STATE_HOME"));
    if (state.empty()) {
        const std::string home = Absolute(std::getenv("HOME"));
        if (!home.empty())
            state = home + "/.local/state";
    }
    std::string temp = Absolute(std::getenv("TMPDIR"));
    if (temp.empty())
        temp = "/tmp";

    std::string firstError;
    for (const std::string& base : {state.empty() ? std::string() : state + "/quintar", temp}) {
        if (base.empty() || !MakeDirectories(base))
            continue;
        const std::string path = base + "/" + name;
        std::string e;
        if (WriteFile(path, data, size, e)) {
            savedPath = path;
            return true;
        }
        if (firstError.empty())
            firstError = e;
    }
    error = firstError.empty() ? "no directory for a fallback file" : firstError;
    return false;
}

}  // namespace output_file
