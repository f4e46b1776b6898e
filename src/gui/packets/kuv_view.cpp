#include "gui/packets/kuv_view.h"

#include "gui/find/packet_commands.h"
#include "core/link/analyzer_link.h"
#include "gui/print/print_support.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {

// The first two colours serve as bit masks and not as paint. ANDed with the selection colour,
// white becomes (128, 255, 255), black stays black and pure red becomes (128, 0, 0). A darker mask
// would swallow coloured text.
const QColor kSelectionColour(128, 255, 255);
const QColor kMarkColour(255, 240, 150);
const QColor kSeparatorColour(255, 0, 0);

// Unpacks 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. The top byte is ignored.
QColor ToColour(uint32_t rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QFont MakeFont(int cellHeight)
{
    // "Courier New" at a cell height; fontconfig resolves it to Liberation Mono.
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setWeight(QFont::Normal);
    // The glyph size is seven eighths of the cell, rounded down: a cell of 15 gives 13 pixels and
    // one of 40 gives 35. The lower limit of 1 is there because Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, cellHeight * 7 / 8));
    return font;
}

}  // namespace

// --- the screen receiver -----------------------------------------------------------------

void CScreenPacketFormatter::PutText(int column, const std::string& text)
{
    if (!m_painter || text.empty())
        return;
    // m_lineEnd is the x at which the last text on this line ended. A different y means that a new
    // line has begun, so it goes back to 0.
    if (m_lineY != m_currentY) {
        m_lineY = m_currentY;
        m_lineEnd = 0;
    }
    const QString shown = QString::fromStdString(text);
    // The previous text's end is passed along with the column's pixel position, so the placement
    // can take both into account.
    const int x = ColumnTextX(CKuvView::ColumnPosition(column) * m_view.m_charWidth, m_lineEnd, m_view.m_charWidth);
    m_painter->drawText(x, m_currentY + m_view.m_ascent, shown);
    m_lineEnd = x + m_painter->fontMetrics().horizontalAdvance(shown);
}

// Returns the colour it replaces, so a caller can put it back later. Without a painter nothing
// changes and the result is 0.
uint32_t CScreenPacketFormatter::SetTextColour(uint32_t colour)
{
    if (!m_painter)
        return 0;
    const uint32_t previous = m_colour;
    m_colour = colour;
    m_painter->setPen(ToColour(colour));
    return previous;
}

void CScreenPacketFormatter::DrawSeparator()
{
    if (!m_painter)
        return;
    const QPen previous = m_painter->pen();
    m_painter->setPen(QPen(kSeparatorColour, 1, Qt::DotLine));
    m_painter->drawLine(0, m_currentY - 2, CKuvView::kRowWidth, m_currentY - 2);
    // Text is drawn with this same pen, so leaving the separator's pen in place would turn the
    // following text red.
    m_painter->setPen(previous);
}

void CScreenPacketFormatter::DrawSelectionBand(int y)
{
    if (!m_painter)
        return;
    // The band masks what is drawn: white becomes light cyan, dark text stays readable.
    const QPainter::CompositionMode mode = m_painter->compositionMode();
    m_painter->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    // The band is one pixel taller than a line, so the bands of neighbouring lines overlap. ANDing
    // the same colour twice changes nothing, so the overlap shows no darker stripe.
    m_painter->fillRect(QRect(0, y, CKuvView::kRowWidth, CKuvView::kLineHeight + 1), kSelectionColour);
    // Without this, the text drawn next would also be ANDed with the background.
    m_painter->setCompositionMode(mode);
}

// Selection wins over a mark: a packet that is both gets only the selection colour, and the two
// masks are not combined.
void CScreenPacketFormatter::DrawBands(int y)
{
    if (m_drawingSelected) {
        DrawSelectionBand(y);
    } else if (m_drawingMarked && m_painter) {
        const QPainter::CompositionMode mode = m_painter->compositionMode();
        m_painter->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        m_painter->fillRect(QRect(0, y, CKuvView::kRowWidth, CKuvView::kLineHeight + 1), kMarkColour);
        m_painter->setCompositionMode(mode);
    }
}

// The three line methods share one order: text first, then the band that masks it, then the step
// down. Stepping earlier would tint the line below.
void CScreenPacketFormatter::AddressLine(const CLON_Packet& packet)
{
    CPacketFormatter::AddressLine(packet);
    DrawBands(m_currentY);
    m_currentY += CKuvView::kLineHeight;
}

void CScreenPacketFormatter::DataLine(const CLON_Packet& packet)
{
    CPacketFormatter::DataLine(packet);
    DrawBands(m_currentY);
    m_currentY += CKuvView::kLineHeight;
}

void CScreenPacketFormatter::HexLine(const CLON_Packet& packet)
{
    CPacketFormatter::HexLine(packet);
    DrawBands(m_currentY);
    m_currentY += CKuvView::kLineHeight;
}

// --- the view ------------------------------------------------------------------------------

CKuvView::CKuvView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(&doc), m_frame(frame), m_formatter(*this)
{
    setObjectName("CKuvView");
    m_screenFont = MakeFont(15);
    m_printFont = MakeFont(40);
    const QFontMetrics metrics(m_screenFont);
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_ascent = metrics.ascent();

    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    horizontalScrollBar()->setSingleStep(kLineScroll);
    horizontalScrollBar()->setPageStep(kPageScroll);

    doc.Doc().AddObserver(this);
    Layout(kHintLayout);
}

CKuvView::~CKuvView()
{
    // m_doc becomes null if the document object is destroyed before the view, and then there is no
    // observer list to leave.
    if (m_doc)
        m_doc->Doc().RemoveObserver(this);
}

CKuvDoc* CKuvView::CoreDoc() const
{
    return m_doc ? &m_doc->Doc() : nullptr;
}

int CKuvView::PacketCount() const
{
    CKuvDoc* doc = CoreDoc();
    return doc ? static_cast<int>(doc->GetPacketList().GetCount()) : 0;
}

// Maps column numbers 1 to 11 to character positions and passes other values through as positions:
// 6 gives 48, 20 stays 20. The table is not in ascending order: column 8 is at 67, but 9 is at 57
// and 10 at 60.
int CKuvView::ColumnPosition(int column)
{
    static const int kPositions[12] = {0, 1, 6, 19, 29, 32, 48, 51, 67, 57, 60, 85};
    return column >= 1 && column <= 11 ? kPositions[column] : column;
}

// Goes through the document, so its other observers are notified as well as this view.
void CKuvView::UpdateAll(int hint)
{
    if (CKuvDoc* doc = CoreDoc())
        doc->UpdateAllViews(hint);
}

void CKuvView::OnUpdate(CKuvDoc&, int hint, void*)
{
    Layout(hint);
}

void CKuvView::Layout(int hint)
{
    const int count = PacketCount();
    // Not following: new packets move neither the selection nor the page; the selected
    // packet is found again by its number (older packets may have left the buffer).
    const bool keepPlace = hint == 3 && !m_follow && count > 0;
    if (keepPlace) {
        hint = 0;
        if (CKuvDoc* doc = CoreDoc()) {
            const auto& packets = doc->GetPacketList();
            const int at = std::min(m_selected, count - 1);
            if (at >= 0 && packets.GetAt(static_cast<size_t>(at))->GetNumber() != m_selectedNumber) {
                for (int i = at; i-- > 0;) {
                    if (packets.GetAt(static_cast<size_t>(i))->GetNumber() == m_selectedNumber) {
                        m_selected = i;
                        break;
                    }
                }
            }
        }
    }
    switch (hint) {
    case kHintSelectPageLast: m_selected = m_page * kPacketsPerPage - 1; break;
    case kHintSelectPageFirst: m_selected = (m_page - 1) * kPacketsPerPage; break;
    case kHintSelectLastPacket: m_selected = count - 1; break;
    default: break;
    }
    if (m_selected >= count)
        m_selected = count - 1;
    if (m_selected < 0)
        m_selected = 0;
    m_page = PageOfPacket(m_selected);
    m_rows = std::clamp(count - (m_page - 1) * kPacketsPerPage, 0, kPacketsPerPage);
    if (m_rows == 0)
        m_findCursor = -1;
    const int lines = (m_showAddress ? 1 : 0) + (m_showData ? 1 : 0) + (m_showHex ? 1 : 0);
    m_rowHeight = std::max(1, lines) * kLineHeight + kRowGap;

    const int total = m_rows * m_rowHeight;
    QScrollBar* v = verticalScrollBar();
    v->setSingleStep(m_rowHeight);
    v->setPageStep(kPageScrollRows * m_rowHeight);
    v->setRange(0, std::max(0, total - viewport()->height()));
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, kRowWidth - viewport()->width()));
    viewport()->update();
    if (keepPlace && PageOfPacket(m_selected) == m_page) {
        RememberSelection();
        return;
    }
    SelectPacket(m_selected);
}

void CKuvView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    verticalScrollBar()->setRange(0, std::max(0, m_rows * m_rowHeight - viewport()->height()));
    horizontalScrollBar()->setRange(0, std::max(0, kRowWidth - viewport()->width()));
}

void CKuvView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Row positions are in content coordinates, so the scroll offsets are subtracted to get the
// viewport rectangle.
void CKuvView::InvalidateRow(int index)
{
    const int top = RowTopOfPacket(index) - verticalScrollBar()->value();
    viewport()->update(QRect(-horizontalScrollBar()->value(), top, kRowWidth, m_rowHeight));
}

void CKuvView::ScrollToY(int y)
{
    verticalScrollBar()->setValue(std::max(0, y));
}

void CKuvView::SelectPacket(int index)
{
    const int count = PacketCount();
    if (index < 0)
        index = 0;
    if (index >= count)
        index = count - 1;
    const int page = PageOfPacket(index);
    const bool samePage = PageOfPacket(m_selected) == page && page == m_page;
    if (samePage)
        InvalidateRow(m_selected);
    m_selected = index;
    RememberSelection();
    const int y = RowTopOfPacket(index);
    if (!samePage) {
        // Lays the new page out and selects the index again.
        UpdateAll(kHintLayout);
        ScrollToY(y);
        return;
    }
    InvalidateRow(index);
    const int scrollY = verticalScrollBar()->value();
    const int clientHeight = viewport()->height();
    const int top = y - scrollY;
    if (top < 0 || clientHeight <= top + m_rowHeight) {
        const int half = (clientHeight / m_rowHeight) / 2;
        ScrollToY(y - half * m_rowHeight);
    }
}

void CKuvView::RememberSelection()
{
    CKuvDoc* doc = CoreDoc();
    const int count = PacketCount();
    m_selectedNumber = doc && m_selected >= 0 && m_selected < count
                           ? doc->GetPacketList().GetAt(static_cast<size_t>(m_selected))->GetNumber()
                           : -1;
}

void CKuvView::ChoosePacket(int index)
{
    SelectPacket(index);
    if (m_selected != PacketCount() - 1)
        SetFollowing(false);
}

void CKuvView::SetFollowing(bool on)
{
    m_follow = on;
    if (on)
        SelectPacket(PacketCount() - 1);
}

bool CKuvView::SelectPacketNumber(int32_t number)
{
    CKuvDoc* doc = CoreDoc();
    if (!doc)
        return false;
    const auto& packets = doc->GetPacketList();
    for (size_t i = packets.GetCount(); i-- > 0;) {
        if (packets.GetAt(i)->GetNumber() == number) {
            ChoosePacket(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

// Holds packet numbers and not list indexes, so a mark follows its packet when positions in the
// list shift.
void CKuvView::SetMarkedPackets(const QSet<int32_t>& numbers)
{
    m_marked = numbers;
    viewport()->update();
}

void CKuvView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    if (PacketCount() == 0) {
        // An empty capture says how to fill it.
        painter.setPen(QColor(120, 120, 120));
        painter.drawText(viewport()->rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
                         "No packets captured yet.\n\n"
                         "Start a recording with Analyzer > New Recording (the red button), then switch on\n"
                         "Analyzer > Auto Get Packets (Ctrl+E) to watch the packets arrive here.");
        return;
    }
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The empty-capture text above uses viewport coordinates; from here on drawing uses content
    // coordinates, with the clip shifted to match.
    painter.translate(-offset);
    DrawRows(painter, event->rect().translated(offset));
}

void CKuvView::DrawRows(QPainter& painter, const QRect& clip)
{
    m_lastDrawn = 0;
    CKuvDoc* doc = CoreDoc();
    if (!doc)
        return;
    painter.setFont(m_screenFont);
    const QFontMetrics metrics(m_screenFont);
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_ascent = metrics.ascent();
    m_formatter.SetLookups(doc->GetPacketLookups());
    m_formatter.m_painter = &painter;
    m_formatter.m_colour = packet_colour::kBlack;
    painter.setPen(Qt::black);

    const auto& packets = doc->GetPacketList();
    const int count = static_cast<int>(packets.GetCount());
    const int pageEnd = std::min(count, m_page * kPacketsPerPage);
    // Turns the clip's top into a list index: top 130 with rows of 50 is row 2, and on page 2 with
    // 100 packets per page that is packet index 102.
    int first = std::max(0, clip.top()) / m_rowHeight + (m_page - 1) * kPacketsPerPage;
    m_formatter.m_currentY = RowTopOfPacket(first);
    while (m_formatter.m_currentY <= clip.bottom() && first < pageEnd) {
        const CLON_Packet* packet = packets.GetAt(static_cast<size_t>(first));
        if (!packet)
            break;
        m_formatter.SetLineCounter(0);
        m_formatter.m_drawingSelected = first == m_selected;
        m_formatter.m_drawingMarked = !m_marked.isEmpty() && m_marked.contains(packet->GetNumber());
        const int rowTop = m_formatter.m_currentY;
        if (m_showAddress)
            m_formatter.AddressLine(*packet);
        if (m_showData)
            m_formatter.DataLine(*packet);
        if (m_showHex)
            m_formatter.HexLine(*packet);
        // No line was drawn, so the row still takes one line height, as Layout assumes.
        if (m_formatter.m_currentY == rowTop)
            m_formatter.m_currentY += kLineHeight;
        m_formatter.m_currentY += kRowGap;
        ++first;
        ++m_lastDrawn;
    }
    // The painter lives only for the paint event while the formatter outlives it. With null here,
    // a formatter call outside painting draws nothing.
    m_formatter.m_painter = nullptr;
}

void CKuvView::FetchMore(int n)
{
    // on the link thread; the views select the last packet once the packets are in
    if (n > 0 && m_doc)
        m_frame.App().FetchMore(*m_doc, static_cast<size_t>(n));
}

void CKuvView::keyPressEvent(QKeyEvent* event)
{
    const int count = PacketCount();
    const int n = std::max(1, viewport()->height() / m_rowHeight - 1);
    switch (event->key()) {
    case Qt::Key_Up: ChoosePacket(m_selected - 1); break;
    case Qt::Key_Down:
        if (m_selected + 1 < count)
            ChoosePacket(m_selected + 1);
        else
            FetchMore(1);
        break;
    case Qt::Key_PageUp: ChoosePacket(m_selected - n); break;
    case Qt::Key_PageDown:
        if (m_selected + n < count) {
            ChoosePacket(m_selected + n);
        } else {
            const int wanted = m_selected + n - count + 1;
            SelectPacket(count - 1);
            FetchMore(wanted);
        }
        break;
    case Qt::Key_Home: ChoosePacket(0); break;
    case Qt::Key_End: SetFollowing(true); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void CKuvView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus();
    int index = (static_cast<int>(event->position().y()) + verticalScrollBar()->value()) / m_rowHeight +
                (m_page - 1) * kPacketsPerPage;
    // A click below the last row of the page selects that row.
    index = std::min(index, m_page * kPacketsPerPage - 1);
    ChoosePacket(index);
}

void CKuvView::ShowTrigger()
{
    CKuvDoc* doc = CoreDoc();
    if (!doc)
        return;
    const int32_t trigger = doc->GetTriggerPacketNumber();
    int position = 0;
    for (const auto& packet : doc->GetPacketList()) {
        if (packet->GetNumber() == trigger) {
            ChoosePacket(position);
            return;
        }
        ++position;
    }
    // The trigger packet has left the buffer: the command becomes disabled.
    doc->SetTriggerPacketNumber(0);
}

bool CKuvView::OnUpdateCommand(ECommandId id, CCommandUI& ui)
{
    CKuvDoc* doc = CoreDoc();
    const int count = PacketCount();
    switch (id) {
    case ECommandId::ShowAddress: ui = {true, m_showAddress}; return true;
    case ECommandId::ShowData: ui = {true, m_showData}; return true;
    case ECommandId::ShowHex: ui = {true, m_showHex}; return true;
    case ECommandId::NextPage: ui.enabled = m_page * kPacketsPerPage < count; return true;
    case ECommandId::PrevPage: ui.enabled = m_page > 1; return true;
    case ECommandId::ShowTrigger: ui.enabled = doc && doc->GetTriggerPacketNumber() >= 1; return true;
    case ECommandId::ShowSelection: ui.enabled = count > 0; return true;
    case ECommandId::FollowPackets: ui = {true, m_follow}; return true;
    default: return PacketViewUpdateCommand(*this, id, ui);
    }
}

bool CKuvView::OnCommand(ECommandId id)
{
    switch (id) {
    case ECommandId::ShowAddress:
        m_showAddress = !m_showAddress;
        UpdateAll(kHintLayout);
        return true;
    case ECommandId::ShowData:
        m_showData = !m_showData;
        UpdateAll(kHintLayout);
        return true;
    case ECommandId::ShowHex:
        // With Shift held down the hex lines are switched on rather than toggled.
        m_showHex = (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier) ? true : !m_showHex;
        UpdateAll(kHintLayout);
        return true;
    case ECommandId::NextPage:
        ++m_page;
        UpdateAll(kHintSelectPageFirst);
        return true;
    case ECommandId::PrevPage:
        --m_page;
        UpdateAll(kHintSelectPageLast);
        return true;
    case ECommandId::ShowTrigger: ShowTrigger(); return true;
    case ECommandId::ShowSelection: SelectPacket(m_selected); return true;
    case ECommandId::FollowPackets: SetFollowing(!m_follow); return true;
    default: return PacketViewCommand(*this, m_frame, id);
    }
}
