#pragma once
// The text-mode receiver of the packet formatter ("Print to Textfile" form): column
// codes become character positions, the line is padded with blanks up to each
// position, colours are dropped. Finished lines (and separator lines) are appended to
// an output text, each followed by the line end.

#include "core/packet/packet_formatter.h"

#include <string>

// Character position of a column code: codes 1-11 by the column table, any other value
// is itself the position.
int ColumnPosition(int column);

class CTextPacketFormatter : public CPacketFormatter {
public:
    static constexpr const char* kSeparatorLine = "----------------";

    explicit CTextPacketFormatter(const SPacketLookups& lookups = {}, std::string lineEnd = "\r\n")
        : CPacketFormatter(lookups), m_lineEnd(std::move(lineEnd))
    {}

    void PutText(int column, const std::string& text) override;
    // Writes the separator line at once, ahead of the line being built.
    void DrawSeparator() override;
    uint32_t SetTextColour(uint32_t colour) override;

    // Each builds one line into the output (line buffer, then the line end).
    void AddressLine(const CLON_Packet& packet) override;
    void DataLine(const CLON_Packet& packet) override;
    void HexLine(const CLON_Packet& packet) override;

    // Line types of WritePacket.
    static constexpr int kLineAddress = 1;
    static constexpr int kLineData = 2;
    static constexpr int kLineHex = 4;
    // Line counter 0, then the enabled lines in the order address, data, hex.
    void WritePacket(const CLON_Packet& packet, int lineTypes);

    const std::string& GetOutput() const { return m_output; }
    std::string TakeOutput();
    const std::string& GetLineBuffer() const { return m_line; }
    const std::string& GetLineEnd() const { return m_lineEnd; }
    void SetLineEnd(std::string lineEnd) { m_lineEnd = std::move(lineEnd); }

private:
    void EndLine();

    std::string m_lineEnd;
    std::string m_line;
    std::string m_output;
};
