#include "core/capture/capture_text.h"

#include "core/base/clock.h"
#include "core/base/version_info.h"
#include "core/capture/kuv_doc.h"
#include "core/packet/text_formatter.h"

namespace {

std::string WithLineEnd(const std::string& text, const std::string& lineEnd)
{
    if (lineEnd == "\n")
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += lineEnd;
        else
            out.push_back(c);
    }
    return out;
}

class CLineFormatter : public CPacketFormatter {
public:
    using CPacketFormatter::CPacketFormatter;
    void PutText(int, const std::string&) override {}
};

}  // namespace

std::string CaptureTextHeader(const CKuvDoc& doc, const CClock& clock, const std::string& lineEnd)
{
    const std::tm t = clock.ToLocalTime(doc.GetRecordingStartTime().value_or(clock.Now()));
    std::string text = "Halvorn Quintar Analyser Version " + CVersionInfo::VersionText() + lineEnd;
    text += std::to_string(t.tm_mday) + "." + std::to_string(t.tm_mon + 1) + "." + std::to_string(t.tm_year + 1900);
    text += "\t1\t";
    text += doc.IsFiltersActive() ? "1" : "0";
    text += lineEnd;
    return text;
}

std::string CaptureSaveAsText(const CKuvDoc& doc, const CClock& clock, const std::string& lineEnd)
{
    std::string text = CaptureTextHeader(doc, clock, lineEnd);
    CLineFormatter formatter(doc.GetPacketLookups());
    const auto& packets = doc.GetPacketList();
    // a line takes about 60 characters; reserving saves most of the regrowing
    text.reserve(text.size() + static_cast<size_t>(packets.GetCount()) * 64);
    if (lineEnd == "\n") {
        for (const auto& packet : packets)
            formatter.AppendTextLine(*packet, text);
        return text;
    }
    std::string line;
    for (const auto& packet : packets) {
        line.clear();
        formatter.AppendTextLine(*packet, line);
        text += WithLineEnd(line, lineEnd);
    }
    return text;
}

std::string CapturePrintText(const CKuvDoc& doc, int lineTypes, const std::string& lineEnd)
{
    CTextPacketFormatter formatter(doc.GetPacketLookups(), lineEnd);
    std::string text;
    for (const auto& packet : doc.GetPacketList()) {
        formatter.WritePacket(*packet, lineTypes);
        text += formatter.TakeOutput();
    }
    return text;
}
