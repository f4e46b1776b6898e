#pragma once
// CReportLog: the program-wide report line collector. The consistency check, the node
// upload and the test log add lines; the report view of any document shows them.
//
// The first character of a line may mark a red heading ("@") or an indentation level
// ("1" to "5"); the helpers below read the marks for drawing and saving. Lines are UTF-8.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IRunContext;

// The view that shows the collector's lines (the report window implements it).
class CReportView {
public:
    virtual ~CReportView() = default;
    // The lines changed: recompute the extent, scroll to the end, redraw.
    virtual void OnReportUpdate() = 0;
};

class CReportLog {
public:
    // Live refresh always on.
    CReportLog() = default;
    // Follows the context's live-refresh flag; the context must outlive the collector.
    explicit CReportLog(const IRunContext& context) : m_context(&context) {}
    virtual ~CReportLog() = default;
    CReportLog(const CReportLog&) = delete;
    CReportLog& operator=(const CReportLog&) = delete;

    // The view that is told of new lines, or none. Not owned.
    virtual void AttachView(CReportView* view) { m_view = view; }
    // Appends the line; an attached view is updated while live refresh is on. On another
    // thread than the owner's (below) the line waits in a queue instead.
    virtual void AddLine(const std::string& text);

    // The thread that owns the lines and their view. Lines added on any other thread
    // wait, in order, until the owner's thread takes them in; wake is called (on the
    // adding thread) after each such line. Without an owner every line goes in at once.
    void SetOwnerThread(std::thread::id owner, std::function<void()> wake);
    void ClearOwnerThread();
    // On the owner's thread: appends the lines that wait, as AddLine does.
    void TakeQueued();
    // AddLine with a zero-terminated text (none: an empty line).
    virtual void AddText(const char* text);
    // The label followed by n in decimal.
    virtual void AddNumber(const std::string& label, long long n);
    // One line per block of up to 64 bytes: the label, then each byte as two upper-case
    // hex digits and a blank. No bytes, no lines.
    virtual void AddHexDump(const std::string& label, const std::uint8_t* bytes, int count);

    CReportView* GetView() const { return m_view; }
    const std::vector<std::string>& GetLines() const { return m_lines; }
    int GetCount() const { return static_cast<int>(m_lines.size()); }
    bool IsEmpty() const { return m_lines.empty(); }

    // Removes every line and updates an attached view (Clear Report).
    void Clear();

    // The report as a text file: each line in its saved form (below) with CR LF.
    std::string GetSavedText() const;
    // Writes GetSavedText to path (UTF-8, as the lines are). False when the file cannot
    // be created or written; a file that cannot be created is left alone.
    bool SaveText(const std::string& path) const;

    bool IsLiveRefresh() const;

private:
    void UpdateView() const;

    // Appends on the owner's thread.
    void Append(const std::string& text);
    std::vector<std::string> m_lines;
    std::mutex m_queueLock;
    std::deque<std::string> m_queued;
    bool m_hasOwner = false;
    std::thread::id m_owner;
    std::function<void()> m_wake;
    CReportView* m_view = nullptr;
    const IRunContext* m_context = nullptr;
};

constexpr int kReportHexBlock = 64;

// Indentation level of a line: the digit of a "1"-"5" mark, else 0.
int ReportLineLevel(const std::string& line);
// A "@" line: drawn in red.
bool IsReportHeading(const std::string& line);
// The line without its mark ("@" or "1"-"5"); unmarked lines unchanged.
std::string ReportLineText(const std::string& line);
// The saved form of one line: 10 blanks per level, then the text without its mark.
std::string ReportSavedLine(const std::string& line);

// Printing: lines per page below the header lines (printable height less four line
// heights), at least 1 so that a small page still makes progress.
int ReportLinesPerPage(int printableHeight, int lineHeight);
// Pages needed for count lines (the last page holds the last line); 0 for no lines.
int ReportPageCount(int count, int linesPerPage);
// The header of page n (from 1): the document's path name, "    Page: ", n.
std::string ReportPageHeader(const std::string& pathName, int page);
