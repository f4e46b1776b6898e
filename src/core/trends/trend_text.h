#pragma once
// Texts of NV trends, the same in the Trends window and in `quintar trend`: times, numbers,
// values, and the updates or slices of chosen variables as a table or as CSV (CR LF).

#include "core/trends/nv_trend.h"

#include <cstdint>
#include <string>
#include <vector>

// "hh:mm:ss.mmm" (hours two digits); from the second day on "+<d> hh:mm:ss.mmm".
std::string TrendTimeText(int64_t ms);
// A number with the decimals of its field's step (floats: the shortest of 7 digits);
// "" for NaN. mean = true gives one decimal more.
std::string TrendNumberText(const STrendField& field, double value, bool mean = false);
// The code's label, or "" when none was seen.
std::string TrendLabel(const STrendField& field, double value);
// One field of a sample: "21.50 °C", "3 (HVAC_AUTO)", "invalid".
std::string TrendFieldText(const STrendField& field, double value);
// A sample's numbers: the field text, or "name=text ..." for structures; "" when none.
std::string TrendValueText(const CTrendVariable& variable, const STrendSample& sample);

// Every update of the variables in the order of the capture. The table: time, packet,
// variable, value, sender, raw bytes. CSV: time, packet, source, variable, raw, then a
// column per variable field (and one for the label of a code), filled on the rows of
// that variable.
std::string TrendUpdatesText(const std::vector<const CTrendVariable*>& variables,
                             const std::vector<std::string>& sources, bool csv);

// Slices of sliceMs from the first update's slice to the last one's, empty slices
// included. The table: a line per slice and variable field (count, last, min, max,
// mean, unit); CSV: start, end, then count, last, min, max, mean per variable field.
std::string TrendSlicesText(const std::vector<const CTrendVariable*>& variables, int64_t sliceMs, bool csv);

// "10s", "500ms", "1min", "2h", "30" (seconds): a slice length of 1 ms to 1 day.
bool ParseSliceLength(const std::string& text, int64_t& ms, std::string& error);
