#pragma once
// CPacketFormatter: turns a packet into short texts at column codes, with colours, and
// into its one-line tab-separated form (TextLine).
//
// A receiver derives from it and overrides PutText (and usually SetTextColour and
// DrawSeparator); it may also wrap the three line operations. Column codes:
//   0 marks "T"/"P", 1 number, 2 time (line 2: extra value), 3 service (line 2:
//   quality), 4 transaction number, 5 source / data / message / hex text, 9 "->",
//   10 destination text, 12 and above a character position taken literally.
// Colours are 0xRRGGBB.
//
// The receiver sets the line counter to 0 before each packet.

#include "core/packet/lon_packet.h"
#include "core/packet/packet_lookup.h"

#include <cstdint>
#include <string>

namespace packet_colour {
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kDarkGreen = 0x008000;
constexpr uint32_t kRed = 0xFF0000;
}  // namespace packet_colour

namespace packet_column {
constexpr int kMarks = 0;
constexpr int kNumber = 1;
constexpr int kTime = 2;     // second line: extra value
constexpr int kService = 3;  // second line: quality
constexpr int kTransaction = 4;
constexpr int kText = 5;
constexpr int kArrow = 9;
constexpr int kDestination = 10;
constexpr int kFirstLiteral = 12;
}  // namespace packet_column

class CPacketFormatter {
public:
    CPacketFormatter() = default;
    explicit CPacketFormatter(const SPacketLookups& lookups) : m_lookups(lookups) {}
    virtual ~CPacketFormatter() = default;

    // Places a text at a column code.
    virtual void PutText(int column, const std::string& text) = 0;
    // Begins a line: the first line shows marks, number, time and service; the second
    // extra value and line quality; later lines nothing.
    virtual void StartLine(const CLON_Packet& packet);
    virtual void AddressLine(const CLON_Packet& packet);
    virtual void ServiceText(const CLON_Packet& packet);
    virtual void SourceText(const CLON_Packet& packet);
    virtual void DestinationText(const CLON_Packet& packet);
    virtual void DataLine(const CLON_Packet& packet);
    virtual void DataText(const CLON_Packet& packet);
    virtual void VariableText(const CLON_Packet& packet);
    virtual void MessageText(const CLON_Packet& packet);
    virtual void HexLine(const CLON_Packet& packet);
    virtual void ServicePinText(const CLON_Packet& packet);
    virtual void DrawSeparator() {}
    // Sets the colour for the texts that follow; returns the previous colour (this base
    // keeps no colour and returns its argument).
    virtual uint32_t SetTextColour(uint32_t colour) { return colour; }

    // Tab-separated one-line form, ending with "\n".
    std::string TextLine(const CLON_Packet& packet) const;
    // TextLine(packet) appended to out.
    void AppendTextLine(const CLON_Packet& packet, std::string& out) const;

    int GetLineCounter() const { return m_lineCounter; }
    void SetLineCounter(int n) { m_lineCounter = n; }

    const SPacketLookups& GetLookups() const { return m_lookups; }
    void SetLookups(const SPacketLookups& lookups) { m_lookups = lookups; }

    // Texts the operations above place, for receivers and tests.
    static std::string DestinationString(const CLON_Packet& packet, const SPacketLookups& lookups);
    static std::string SourceString(const CLON_Packet& packet, const SPacketLookups& lookups);
    static std::string HexString(const CLON_Packet& packet);
    static const char* QualityText(int quality);

protected:
    int m_lineCounter = 0;
    SPacketLookups m_lookups;
};
