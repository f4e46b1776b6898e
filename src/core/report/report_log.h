#pragma once
// CReportLog: the program-wide report line collector. The first character of a line
// may mark a red heading ("@") or an indentation level ("1" to "5").

#include <string>
#include <vector>

class CReportLog {
public:
    virtual ~CReportLog() = default;

    virtual void AddLine(const std::string& text) { m_lines.push_back(text); }
    virtual void AddText(const char* text) { AddLine(text ? text : ""); }

    const std::vector<std::string>& GetLines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};
