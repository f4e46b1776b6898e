#pragma once
// The packet log: every fetched packet as its TextLine, appended to
// <dir>/kuvlog_YYYY_MM_DD_hh_mm_ss.log, a new file each day and past 1000000 bytes.

#include "core/packet/packet_formatter.h"

#include <cstdio>
#include <ctime>
#include <string>

class CClock;
class CKuvDoc;

class CPacketLogWriter : public CPacketFormatter {
public:
    static constexpr long kMaxFileSize = 1000001;  // a file this long is replaced

    CPacketLogWriter(CKuvDoc& doc, std::string directory, CClock& clock);
    ~CPacketLogWriter() override;
    CPacketLogWriter(const CPacketLogWriter&) = delete;
    CPacketLogWriter& operator=(const CPacketLogWriter&) = delete;

    // Opens the file named after the current local time (appending when it exists) and
    // writes the header. Returns the open flag.
    bool Open();
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // Appends the packet's line (after the day and size checks) and flushes.
    void Write(const CLON_Packet& packet);
    // The last failure to open or write ("<file>: ..."), empty when none; a line that
    // could not be written whole is cut off again, so the file holds whole lines only.
    const std::string& GetError() const { return m_error; }
    size_t GetLostLines() const { return m_lostLines; }

    const std::string& GetFileName() const { return m_fileName; }
    // A file this long is replaced by a new one (kMaxFileSize unless set).
    void SetMaxFileSize(long bytes) { m_maxFileSize = bytes; }
    // "<dir>/<stem>_%d_%02d_%02d_%02d_%02d_%02d.<ext>" for a local time.
    static std::string FileName(const std::string& directory, const std::string& stem, const std::string& extension,
                                const std::tm& local);

    void PutText(int, const std::string&) override {}

private:
    bool WriteText(const std::string& text);

    CKuvDoc& m_doc;
    CClock& m_clock;
    std::string m_directory;
    std::string m_stem = "kuvlog";
    std::string m_extension = "log";
    std::string m_fileName;
    std::FILE* m_file = nullptr;
    std::tm m_lastWrite{};
    std::string m_error;
    size_t m_lostLines = 0;
    long m_maxFileSize = kMaxFileSize;
};
