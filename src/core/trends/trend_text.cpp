#include "core/trends/trend_text.h"

#include "core/base/text_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr int64_t kDayMs = 24 * 3600 * 1000LL;

struct SRef {
    uint64_t sequence;
    const CTrendVariable* variable;
    const STrendSample* sample;
};

// The updates of all variables in the order they arrived.
std::vector<SRef> Merged(const std::vector<const CTrendVariable*>& variables)
{
    std::vector<SRef> refs;
    for (const CTrendVariable* v : variables)
        for (const STrendSample& s : v->samples)
            refs.push_back({s.sequence, v, &s});
    std::sort(refs.begin(), refs.end(), [](const SRef& a, const SRef& b) { return a.sequence < b.sequence; });
    return refs;
}

// Columns padded to their widest cell, two blanks between; the last column not padded.
std::string Table(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.push_back(0);
            // UTF-8: count characters, not bytes
            size_t n = 0;
            for (unsigned char ch : row[c])
                n += (ch & 0xC0) != 0x80;
            widths[c] = std::max(widths[c], n);
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                size_t n = 0;
                for (unsigned char ch : row[c])
                    n += (ch & 0xC0) != 0x80;
                line.append(widths[c] - n + 2, ' ');
            }
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string CsvLine(const std::vector<std::string>& cells)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i)
            line += ',';
        line += CsvField(cells[i]);
    }
    return line + "\r\n";
}

std::string UnitSuffix(const STrendField& field)
{
    return field.unit.empty() ? std::string() : " (" + field.unit + ")";
}

}  // namespace

std::string TrendTimeText(int64_t ms)
{
    if (ms < 0)
        ms = 0;
    const int64_t day = ms / kDayMs;
    const int64_t t = ms % kDayMs;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(t / 3600000),
                  static_cast<long long>(t / 60000 % 60), static_cast<long long>(t / 1000 % 60),
                  static_cast<long long>(t % 1000));
    return day > 0 ? "+" + std::to_string(day) + " " + text : std::string(text);
}

std::string TrendNumberText(const STrendField& field, double value, bool mean)
{
    if (std::isnan(value))
        return "";
    char text[64];
    if (field.decimals < 0) {
        std::snprintf(text, sizeof text, "%.7g", value);
    } else {
        const int decimals = field.decimals + (mean ? 1 : 0);
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        if (text[0] == '-' && std::strtod(text, nullptr) == 0.0)
            return text + 1;  // no "-0.00"
    }
    return text;
}

std::string TrendLabel(const STrendField& field, double value)
{
    if (!field.code || std::isnan(value))
        return "";
    const auto it = field.labels.find(std::llround(value));
    return it == field.labels.end() ? std::string() : it->second;
}

std::string TrendFieldText(const STrendField& field, double value)
{
    if (std::isnan(value))
        return "invalid";
    std::string text = TrendNumberText(field, value);
    const std::string label = TrendLabel(field, value);
    if (!label.empty())
        text += " (" + label + ")";
    if (!field.unit.empty())
        text += " " + field.unit;
    return text;
}

std::string TrendValueText(const CTrendVariable& variable, const STrendSample& sample)
{
    std::string text;
    for (size_t f = 0; f < variable.fields.size(); ++f) {
        const STrendField& field = variable.fields[f];
        if (f >= sample.values.size())
            break;
        if (!text.empty())
            text += ' ';
        if (!field.name.empty())
            text += field.name + "=";
        text += TrendFieldText(field, sample.values[f]);
    }
    return text;
}

std::string TrendUpdatesText(const std::vector<const CTrendVariable*>& variables,
                             const std::vector<std::string>& sources, bool csv)
{
    const auto sourceText = [&sources](const STrendSample& s) {
        return s.source < sources.size() ? sources[s.source] : std::string();
    };
    const std::vector<SRef> refs = Merged(variables);
    if (!csv) {
        std::vector<std::vector<std::string>> rows = {{"time", "packet", "variable", "value", "source", "raw"}};
        for (const SRef& r : refs)
            rows.push_back({TrendTimeText(r.sample->timeMs), std::to_string(r.sample->packet), r.variable->Label(),
                            TrendValueText(*r.variable, *r.sample), sourceText(*r.sample),
                            BytesToHex(r.sample->raw.data(), static_cast<int>(r.sample->raw.size()))});
        return Table(rows);
    }
    std::vector<std::string> header = {"time", "packet", "source", "variable", "raw"};
    for (const CTrendVariable* v : variables)
        for (size_t f = 0; f < v->fields.size(); ++f) {
            header.push_back(v->FieldLabel(f) + UnitSuffix(v->fields[f]));
            if (v->fields[f].code)
                header.push_back(v->FieldLabel(f) + " label");
        }
    std::string out = CsvLine(header);
    for (const SRef& r : refs) {
        std::vector<std::string> row = {TrendTimeText(r.sample->timeMs), std::to_string(r.sample->packet),
                                        sourceText(*r.sample), r.variable->Label(),
                                        BytesToHex(r.sample->raw.data(), static_cast<int>(r.sample->raw.size()))};
        for (const CTrendVariable* v : variables)
            for (size_t f = 0; f < v->fields.size(); ++f) {
                const bool mine = v == r.variable;
                const double value = mine ? r.sample->Value(f) : std::numeric_limits<double>::quiet_NaN();
                row.push_back(TrendNumberText(v->fields[f], value));
                if (v->fields[f].code)
                    row.push_back(TrendLabel(v->fields[f], value));
            }
        out += CsvLine(row);
    }
    return out;
}

std::string TrendSlicesText(const std::vector<const CTrendVariable*>& variables, int64_t sliceMs, bool csv)
{
    int64_t from = std::numeric_limits<int64_t>::max();
    int64_t to = std::numeric_limits<int64_t>::min();
    for (const CTrendVariable* v : variables)
        for (const STrendSample& s : v->samples) {
            from = std::min(from, s.timeMs);
            to = std::max(to, s.timeMs);
        }
    struct SColumn {
        const CTrendVariable* variable;
        size_t field;
        std::vector<STrendSlice> slices;
    };
    std::vector<SColumn> columns;
    if (from <= to && sliceMs > 0)
        for (const CTrendVariable* v : variables)
            for (size_t f = 0; f < v->fields.size(); ++f)
                columns.push_back({v, f, SliceTrend(*v, f, sliceMs, from, to)});
    const size_t count = columns.empty() ? 0 : columns.front().slices.size();

    if (!csv) {
        std::vector<std::vector<std::string>> rows = {
            {"slice", "variable", "count", "last", "min", "max", "mean", "unit"}};
        for (size_t i = 0; i < count; ++i)
            for (const SColumn& c : columns) {
                const STrendField& field = c.variable->fields[c.field];
                const STrendSlice& s = c.slices[i];
                std::vector<std::string> row = {TrendTimeText(s.startMs), c.variable->FieldLabel(c.field),
                                                std::to_string(s.count)};
                if (s.count > 0) {
                    std::string last = TrendNumberText(field, s.last);
                    const std::string label = TrendLabel(field, s.last);
                    if (!label.empty())
                        last += " (" + label + ")";
                    row.insert(row.end(), {last, TrendNumberText(field, s.min), TrendNumberText(field, s.max),
                                           TrendNumberText(field, s.mean, true), field.unit});
                }
                rows.push_back(row);
            }
        return Table(rows);
    }
    std::vector<std::string> header = {"start", "end"};
    for (const SColumn& c : columns) {
        const std::string label = c.variable->FieldLabel(c.field);
        const std::string unit = UnitSuffix(c.variable->fields[c.field]);
        for (const char* what : {" count", " last", " min", " max", " mean"})
            header.push_back(label + what + (what[1] == 'c' ? "" : unit));
    }
    std::string out = CsvLine(header);
    for (size_t i = 0; i < count; ++i) {
        const int64_t start = columns.front().slices[i].startMs;
        std::vector<std::string> row = {TrendTimeText(start), TrendTimeText(start + sliceMs)};
        for (const SColumn& c : columns) {
            const STrendField& field = c.variable->fields[c.field];
            const STrendSlice& s = c.slices[i];
            row.push_back(std::to_string(s.count));
            if (s.count > 0) {
                row.insert(row.end(), {TrendNumberText(field, s.last), TrendNumberText(field, s.min),
                                       TrendNumberText(field, s.max), TrendNumberText(field, s.mean, true)});
            } else {
                row.insert(row.end(), 4, std::string());
            }
        }
        out += CsvLine(row);
    }
    return out;
}

bool ParseSliceLength(const std::string& text, int64_t& ms, std::string& error)
{
    double number = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto r = std::from_chars(begin, end, number);
    const std::string unit(r.ptr, end);
    struct SUnit {
        const char* name;
        double ms;
    };
    static const SUnit units[] = {{"", 1000},   {"ms", 1},      {"s", 1000},   {"sec", 1000},
                                  {"m", 60000}, {"min", 60000}, {"h", 3600000}};
    if (r.ec == std::errc() && r.ptr != begin && std::isfinite(number))
        for (const SUnit& u : units)
            if (unit == u.name) {
                const double value = std::round(number * u.ms);
                if (value >= 1 && value <= static_cast<double>(kDayMs)) {
                    ms = static_cast<int64_t>(value);
                    return true;
                }
                error = "slice length '" + text + "' is not between 1 ms and 24 h";
                return false;
            }
    error = "slice length '" + text + "' is not a number with ms, s, min or h";
    return false;
}
