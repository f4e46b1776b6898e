#pragma once
// CKuvView: the packet window. The capture is cut into pages of 400 packets; each packet
// is a row of up to three lines (address, data, hexadecimal) drawn by the packet
// formatter at its column positions.

#include "core/capture/kuv_doc.h"
#include "core/packet/packet_formatter.h"
#include "gui/shell/command_target.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QSet>

class QPainter;
class CGuiDoc;
class CMainFrame;
class CKuvView;

// The screen receiver of the formatter: texts at column positions, colours, the dotted
// separator and the selection band of the selected packet's lines.
class CScreenPacketFormatter : public CPacketFormatter {
public:
    explicit CScreenPacketFormatter(CKuvView& view) : m_view(view) {}

    void PutText(int column, const std::string& text) override;
    uint32_t SetTextColour(uint32_t colour) override;
    void DrawSeparator() override;
    void AddressLine(const CLON_Packet& packet) override;
    void DataLine(const CLON_Packet& packet) override;
    void HexLine(const CLON_Packet& packet) override;

    QPainter* m_painter = nullptr;  // the device being drawn on; none otherwise
    int m_currentY = 0;
    int m_lineY = -1;   // the line the texts so far were drawn on
    int m_lineEnd = 0;  // and where the last of them ends
    bool m_drawingSelected = false;
    bool m_drawingMarked = false;
    uint32_t m_colour = packet_colour::kBlack;

private:
    void DrawSelectionBand(int y);
    void DrawBands(int y);
    CKuvView& m_view;
};

class CKuvView : public QAbstractScrollArea, public CDocObserver, public CCommandTarget {
    Q_OBJECT
public:
    static constexpr int kPacketsPerPage = 400;
    static constexpr int kRowWidth = 5616;
    static constexpr int kRowGap = 4;
    static constexpr int kLineScroll = 50;
    static constexpr int kPageScroll = 200;
    static constexpr int kPageScrollRows = 10;
    static constexpr int kLineHeight = 16;

    CKuvView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent = nullptr);
    ~CKuvView() override;

    CGuiDoc* Document() const { return m_doc; }
    CKuvDoc* CoreDoc() const;
    CMainFrame& Frame() const { return m_frame; }

    // Column code -> character position (codes 1-11 by the column table).
    static int ColumnPosition(int column);
    int PageOfPacket(int index) const { return index / kPacketsPerPage + 1; }
    int RowTopOfPacket(int index) const { return (index % kPacketsPerPage) * m_rowHeight; }
    void SelectPacket(int index);
    // The operator (or a tool acting for him) picks a packet: following new packets
    // stops unless it is the last one.
    void ChoosePacket(int index);
    // Selects the packet with this number (as ChoosePacket); false when the capture does
    // not hold it.
    bool SelectPacketNumber(int32_t number);
    // Follow New Packets: while on, every fetch selects the newest packet; off, the
    // selected packet and the scroll position stay.
    bool IsFollowing() const { return m_follow; }
    void SetFollowing(bool on);
    // Packets drawn with a band of their own (the other packets of a transaction), by
    // packet number; empty for none.
    void SetMarkedPackets(const QSet<int32_t>& numbers);
    const QSet<int32_t>& MarkedPackets() const { return m_marked; }

    int SelectedIndex() const { return m_selected; }
    int Page() const { return m_page; }
    int RowHeight() const { return m_rowHeight; }
    int Rows() const { return m_rows; }
    int CharWidth() const { return m_charWidth; }
    int FindCursor() const { return m_findCursor; }
    void SetFindCursor(int cursor) { m_findCursor = cursor; }
    bool ShowsAddress() const { return m_showAddress; }
    bool ShowsData() const { return m_showData; }
    bool ShowsHex() const { return m_showHex; }
    const QFont& ScreenFont() const { return m_screenFont; }

    // Draws the rows of the current page that meet clip (logical coordinates).
    void DrawRows(QPainter& painter, const QRect& clip);
    // Number of packets formatted by the last paint.
    int LastDrawnRows() const { return m_lastDrawn; }

    // CDocObserver
    void OnUpdate(CKuvDoc& doc, int hint, void* object) override;
    // CCommandTarget
    bool OnCommand(ECommandId id) override;
    bool OnUpdateCommand(ECommandId id, CCommandUI& ui) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class CScreenPacketFormatter;
    int PacketCount() const;
    void Layout(int hint);
    void RememberSelection();
    void InvalidateRow(int index);
    void ScrollToY(int y);
    void ShowTrigger();
    // Fetches n packets when the analyzer holds some (the keys past the last packet).
    void FetchMore(int n);
    void UpdateAll(int hint);

    QPointer<CGuiDoc> m_doc;
    CMainFrame& m_frame;
    CScreenPacketFormatter m_formatter;
    QFont m_screenFont;
    QFont m_printFont;
    int m_charWidth = 8;
    int m_ascent = 12;
    bool m_showAddress = true;
    bool m_showData = true;
    bool m_showHex = false;
    int m_selected = 0;
    int m_page = 1;
    int m_rowHeight = 2 * kLineHeight + kRowGap;
    int m_rows = 0;
    int m_findCursor = -1;
    int m_lastDrawn = 0;
    QSet<int32_t> m_marked;
    bool m_follow = true;
    int32_t m_selectedNumber = -1;  // packet number of the selection, kept while not following
};
