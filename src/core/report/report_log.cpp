#include "core/report/report_log.h"

#include "core/link/run_context.h"
#include "core/base/output_file.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kIndentPerLevel = 10;

}  // namespace

void CReportLog::AddLine(const std::string& text)
{
    if (m_hasOwner && std::this_thread::get_id() != m_owner) {
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_queued.push_back(text);
        }
        if (m_wake)
            m_wake();
        return;
    }
    TakeQueued();
    Append(text);
}

void CReportLog::Append(const std::string& text)
{
    m_lines.push_back(text);
    if (IsLiveRefresh())
        UpdateView();
}

void CReportLog::SetOwnerThread(std::thread::id owner, std::function<void()> wake)
{
    m_owner = owner;
    m_wake = std::move(wake);
    m_hasOwner = true;
}

void CReportLog::ClearOwnerThread()
{
    TakeQueued();
    m_hasOwner = false;
    m_wake = nullptr;
}

void CReportLog::TakeQueued()
{
    std::deque<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        lines.swap(m_queued);
    }
    for (const std::string& line : lines)
        Append(line);
}

void CReportLog::AddText(const char* text)
{
    AddLine(text ? std::string(text) : std::string());
}

void CReportLog::AddNumber(const std::string& label, long long n)
{
    AddLine(label + std::to_string(n));
}

void CReportLog::AddHexDump(const std::string& label, const std::uint8_t* bytes, int count)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!bytes || count <= 0)
        return;
    // 130 bytes give three lines of 64, 64 and 2 bytes, each starting with the label.
    for (int start = 0; start < count; start += kReportHexBlock) {
        const int end = std::min(count, start + kReportHexBlock);
        std::string line = label;
        line.reserve(label.size() + 3 * static_cast<size_t>(end - start));
        for (int i = start; i < end; ++i) {
            line += kHex[bytes[i] >> 4];
            line += kHex[bytes[i] & 0x0F];
            line += ' ';
        }
        AddLine(line);
    }
}

void CReportLog::Clear()
{
    m_lines.clear();
    // Not tied to live refresh, so an emptied report shows at once.
    UpdateView();
}

bool CReportLog::IsLiveRefresh() const
{
    // Without a context there is no flag to follow, and refresh counts as on.
    return !m_context || m_context->IsLiveRefresh();
}

void CReportLog::UpdateView() const
{
    if (m_view)
        m_view->OnReportUpdate();
}

std::string CReportLog::GetSavedText() const
{
    std::string text;
    for (const std::string& line : m_lines)
        text += ReportSavedLine(line) + "\r\n";
    return text;
}

bool CReportLog::SaveText(const std::string& path) const
{
    std::string error;
    // The error text is dropped; the caller learns only success or failure.
    return output_file::WriteFile(path, GetSavedText(), error);
}

int ReportLineLevel(const std::string& line)
{
    if (!line.empty() && line[0] >= '1' && line[0] <= '5')
        return line[0] - '0';
    return 0;
}

bool IsReportHeading(const std::string& line)
{
    return !line.empty() && line[0] == '@';
}

std::string ReportLineText(const std::string& line)
{
    if (IsReportHeading(line) || ReportLineLevel(line) > 0)
        return line.substr(1);
    return line;
}

std::string ReportSavedLine(const std::string& line)
{
    // "2abc" becomes 20 blanks and "abc"; a heading has level 0 and only loses its "@".
    return std::string(static_cast<size_t>(kIndentPerLevel * ReportLineLevel(line)), ' ') + ReportLineText(line);
}

int ReportLinesPerPage(int printableHeight, int lineHeight)
{
    if (lineHeight <= 0)
        return 1;
    // Height 800 with lines of 50 leaves (800 - 200) / 50 = 12 lines.
    return std::max(1, (printableHeight - 4 * lineHeight) / lineHeight);
}

int ReportPageCount(int count, int linesPerPage)
{
    if (count <= 0)
        return 0;
    const int perPage = std::max(1, linesPerPage);
    // Rounds up: 61 lines at 30 per page make (61 + 29) / 30 = 3 pages.
    return (count + perPage - 1) / perPage;
}

std::string ReportPageHeader(const std::string& pathName, int page)
{
    return pathName + "    Page: " + std::to_string(page);
}
