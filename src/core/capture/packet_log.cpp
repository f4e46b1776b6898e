#include "core/capture/packet_log.h"

#include "core/base/clock.h"
#include "core/base/version_info.h"
#include "core/capture/kuv_doc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

CPacketLogWriter::CPacketLogWriter(CKuvDoc& doc, std::string directory, CClock& clock)
    : CPacketFormatter(doc.GetPacketLookups()), m_doc(doc), m_clock(clock), m_directory(std::move(directory))
{
    // Local time, so that the day check compares like with like.
    m_lastWrite = m_clock.LocalTime();
}

CPacketLogWriter::~CPacketLogWriter()
{
    Close();
}

std::string CPacketLogWriter::FileName(const std::string& directory, const std::string& stem,
                                       const std::string& extension, const std::tm& local)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "_%d_%02d_%02d_%02d_%02d_%02d.", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string dir = directory;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir + "/" + stem + stamp + extension;
}

bool CPacketLogWriter::WriteText(const std::string& text)
{
    // Text-mode files: every line feed is written as CR LF.
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    // Straight to the descriptor (the file appends), so a failed write leaves nothing
    // buffered; a partial line is cut off again.
    const int fd = fileno(m_file);
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            if (done > 0 && before >= 0 && ::ftruncate(fd, before) != 0) {
                // the cut failed too; the error below still reports the write
            }
            m_error = m_fileName + ": writing failed (" + std::strerror(e) + ")";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CPacketLogWriter::Open()
{
    Close();
    const std::tm local = m_clock.LocalTime();
    m_fileName = FileName(m_directory, m_stem, m_extension, local);
    m_file = std::fopen(m_fileName.c_str(), "ab");
    if (!m_file) {
        m_error = m_fileName + ": cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    char date[64] = "";
    std::strftime(date, sizeof date, "%x", &local);
    if (!WriteText("Halvorn Quintar Analyser Version " + CVersionInfo::VersionText() + "\n") ||
        !WriteText(std::string(date) + "\t1\t" + (m_doc.IsFiltersActive() ? "1" : "0") + "\n")) {
        Close();
        return false;
    }
    return true;
}

void CPacketLogWriter::Close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CPacketLogWriter::Write(const CLON_Packet& packet)
{
    if (!m_file) {
        // a new file that did not open: the log stays shut, and the line is lost
        if (!m_error.empty())
            ++m_lostLines;
        return;
    }
    SetLineCounter(0);
    const std::tm local = m_clock.LocalTime();
    if (local.tm_mday != m_lastWrite.tm_mday) {
        Close();
        Open();
    }
    m_lastWrite = local;
    struct stat st {};
    if (m_file && ::fstat(fileno(m_file), &st) == 0 && st.st_size >= m_maxFileSize) {
        Close();
        Open();
    }
    if (!m_file) {
        ++m_lostLines;
        return;
    }
    if (!WriteText(TextLine(packet)))
        ++m_lostLines;
}
