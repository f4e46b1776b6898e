#pragma once
// Reading an input that must be a file: a regular file of bounded size, refused at once
// otherwise (a device such as /dev/zero, a FIFO, a directory, a sparse giant), so that no
// reader waits on a stream without end or holds gigabytes for nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace input_file {

// Opens path for reading; the caller closes fd. False with error
// "<path>: cannot be opened (<reason>)", or, when path is not a regular file or is larger
// than maxBytes, "<path>: not a <kind> (not a regular file)" and
// "<path>: not a <kind> (5 GiB, more than the 256 MiB allowed)".
bool OpenRegular(const std::string& path, uint64_t maxBytes, const std::string& kind, int& fd, std::string& error);

// Reads from fd until bytes holds limit bytes or the file ends. False with error
// "<path>: read error (<reason>)".
bool ReadUpTo(int fd, const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error);

// The whole file through OpenRegular and ReadUpTo; a file that grows past maxBytes while
// it is read fails as a larger one does.
bool ReadWhole(const std::string& path, uint64_t maxBytes, const std::string& kind, std::vector<uint8_t>& bytes,
               std::string& error);

// "5 GiB", "256 MiB", "700 bytes": sizes as the texts above give them.
std::string SizeText(uint64_t bytes);
// "<path>: not a <kind> (<reason>)"
std::string NotA(const std::string& path, const std::string& kind, const std::string& reason);

}  // namespace input_file
