#include "core/device/serial_devices.h"

#include <algorithm>
#include <cctype>
#include <glob.h>

namespace {

// Orders names with the digits at their end compared as numbers.
bool NaturalLess(const std::string& a, const std::string& b)
{
    const auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1])))
            --i;
        const std::string digits = s.substr(i);
        return std::make_pair(s.substr(0, i), digits.empty() || digits.size() > 9 ? -1L : std::stol(digits));
    };
    return split(a) < split(b);
}

void Add(const char* pattern, std::vector<std::string>& out)
{
    glob_t g{};
    if (glob(pattern, 0, nullptr, &g) == 0) {
        std::vector<std::string> found(g.gl_pathv, g.gl_pathv + g.gl_pathc);
        std::sort(found.begin(), found.end(), NaturalLess);
        out.insert(out.end(), found.begin(), found.end());
    }
    globfree(&g);
}

}  // namespace

std::vector<std::string> ListSerialDevices()
{
    std::vector<std::string> out;
    for (const char* pattern : {"/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*", "/dev/serial/by-id/*"})
        Add(pattern, out);
    return out;
}

std::string DefaultSerialDevice(int comNumber)
{
    return "/dev/ttyS" + std::to_string(comNumber > 0 ? comNumber - 1 : 0);
}
