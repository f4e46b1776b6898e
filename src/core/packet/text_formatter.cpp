#include "core/packet/text_formatter.h"

int ColumnPosition(int column)
{
    static const int kPositions[12] = {0, 1, 6, 19, 29, 32, 48, 51, 67, 57, 60, 85};
    if (column >= 1 && column <= 11)
        return kPositions[column];
    return column < 0 ? 0 : column;
}

void CTextPacketFormatter::PutText(int column, const std::string& text)
{
    const size_t position = static_cast<size_t>(ColumnPosition(column));
    if (m_line.size() < position)
        m_line.append(position - m_line.size(), ' ');
    m_line += text;
}

void CTextPacketFormatter::DrawSeparator()
{
    m_output += kSeparatorLine;
    m_output += m_lineEnd;
}

uint32_t CTextPacketFormatter::SetTextColour(uint32_t)
{
    // Text mode keeps no colour.
    return packet_colour::kBlack;
}

void CTextPacketFormatter::EndLine()
{
    m_output += m_line;
    m_output += m_lineEnd;
    m_line.clear();
}

void CTextPacketFormatter::AddressLine(const CLON_Packet& packet)
{
    m_line.clear();
    CPacketFormatter::AddressLine(packet);
    EndLine();
}

void CTextPacketFormatter::DataLine(const CLON_Packet& packet)
{
    m_line.clear();
    CPacketFormatter::DataLine(packet);
    EndLine();
}

void CTextPacketFormatter::HexLine(const CLON_Packet& packet)
{
    m_line.clear();
    CPacketFormatter::HexLine(packet);
    EndLine();
}

void CTextPacketFormatter::WritePacket(const CLON_Packet& packet, int lineTypes)
{
    SetLineCounter(0);
    if (lineTypes & kLineAddress)
        AddressLine(packet);
    if (lineTypes & kLineData)
        DataLine(packet);
    if (lineTypes & kLineHex)
        HexLine(packet);
}

std::string CTextPacketFormatter::TakeOutput()
{
    std::string out;
    out.swap(m_output);
    return out;
}
