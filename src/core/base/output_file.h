#pragma once
// Writing an output file the way every writer of the system does it (capture files,
// pcap exports, text exports).
//
// - A regular file, or a path that does not exist yet, is written to a temporary file
//   in its directory and renamed over it once everything is written and synced: a
//   failed write leaves the old file as it was. A file that existed keeps its mode.
// - A symbolic link is followed (link by link) and its target saved that way: the link
//   stays, the temporary file sits next to the target.
// - A character device (/dev/null, a terminal) or a FIFO is written straight through, as
//   is whatever a link the kernel resolves itself leads to (/dev/stdout, /proc/self/fd/N).
// - "-" is standard output, for the writers that offer it.
// - Directories, block devices and sockets are refused.
//
// Error texts name the path: "<path>: cannot be written (<reason>)",
// "<path>: writing failed (<reason>)", "<path>: cannot be replaced (<reason>)".

#include <cstddef>
#include <string>

namespace output_file {

inline constexpr const char* kStdout = "-";

enum class EKind {
    kFile,    // temporary file and rename
    kStream,  // character device, FIFO or /proc/self/fd link: written in place
    kStdout,  // standard output
};

struct STarget {
    EKind kind = EKind::kFile;
    std::string path;     // the file written: the symbolic link's final target for kFile
    bool exists = false;  // kFile: the target exists (its mode is kept)
    unsigned mode = 0;    // kFile: the existing target's permission bits
};

// Where path leads. False with error for what is never written (a directory, a block
// device, a socket, a loop of links). allowStdout: "-" is standard output, else a file
// named "-".
bool ResolveTarget(const std::string& path, bool allowStdout, STarget& target, std::string& error);

// Whether path can be written, checked before long work whose result would otherwise be
// lost: a temporary file is created in the target's directory and removed again (a
// device or FIFO must be writable). False with error.
bool CheckWritable(const std::string& path, bool allowStdout, std::string& error);

// True when both paths name one existing file (device and inode, links followed).
bool IsSameFile(const std::string& a, const std::string& b);
// False with "<output>: is the input file <input>; choose another output" when the output
// would replace the input.
bool CheckNotInput(const std::string& input, const std::string& output, std::string& error);

// True when path is "-" or names what standard output is (/dev/stdout, a file it is
// redirected to): a summary then goes elsewhere.
bool IsStandardOutput(const std::string& path);

// Writes the whole of data to path as described above. False with error; the old file
// is untouched then and no temporary file stays behind.
bool WriteFile(const std::string& path, const void* data, size_t size, std::string& error, bool allowStdout = false);
inline bool WriteFile(const std::string& path, const std::string& data, std::string& error, bool allowStdout = false)
{
    return WriteFile(path, data.data(), data.size(), error, allowStdout);
}

// Saves data that could not go to its own output, as a new file
// "<stem>-YYYYMMDD-hhmmss-<pid><extension>" in $XDG_STATE_HOME/quintar
// (~/.local/state/quintar when unset; created when missing), or in the temporary
// directory ($TMPDIR, /tmp) when that fails. savedPath is the file written.
bool WriteFallbackFile(const std::string& stem, const std::string& extension, const void* data, size_t size,
                       std::string& savedPath, std::string& error);

}  // namespace output_file
