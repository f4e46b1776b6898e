#pragma once
// The packets of a capture as text: the "Save as Text" form (two header lines, then one
// tab-separated line per packet) and the "Print to Textfile" form (the packet list's
// lines with the chosen line types).

#include <string>

class CClock;
class CKuvDoc;

// The two header lines, each ending with lineEnd. The date is that of the recording start
// time in local time; a document without one shows the current date.
std::string CaptureTextHeader(const CKuvDoc& doc, const CClock& clock, const std::string& lineEnd = "\r\n");
// Header and every packet's TextLine.
std::string CaptureSaveAsText(const CKuvDoc& doc, const CClock& clock, const std::string& lineEnd = "\r\n");
// lineTypes: CTextPacketFormatter::kLineAddress | kLineData | kLineHex.
std::string CapturePrintText(const CKuvDoc& doc, int lineTypes, const std::string& lineEnd = "\r\n");
