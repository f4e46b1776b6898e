#pragma once
// Checks of number options for CLI11 (header only: kuv-sim uses them too). A number that
// is not finite (nan, inf) is refused, and the message names the range in words.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace cli {

// A finite number from min to max (either end may be infinite: no bound there).
// words describes the range for the message, for example "a number greater than 0".
inline CLI::Validator NumberCheck(double min, double max, bool minIncluded, const std::string& words,
                                  const std::string& name)
{
    return CLI::Validator(
        [=](std::string& text) {
            const char* begin = text.c_str();
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(begin, &end);
            const bool parsed = end != begin && *end == '\0' && errno != ERANGE;
            if (!parsed || !std::isfinite(value) || value > max || value < min || (!minIncluded && value == min))
                return "'" + text + "' is not " + words;
            return std::string();
        },
        name);
}

// Greater than 0, finite.
inline CLI::Validator PositiveNumber()
{
    return NumberCheck(0, std::numeric_limits<double>::infinity(), false, "a number greater than 0", "POSITIVE");
}

// 0 or more, finite.
inline CLI::Validator NonNegativeNumber()
{
    return NumberCheck(0, std::numeric_limits<double>::infinity(), true, "a number of 0 or more", "NONNEGATIVE");
}

// From min to max, both included.
inline CLI::Validator NumberFromTo(double min, double max)
{
    const auto text = [](double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    };
    return NumberCheck(min, max, true, "a number from " + text(min) + " to " + text(max),
                       "[" + text(min) + " - " + text(max) + "]");
}

}  // namespace cli
