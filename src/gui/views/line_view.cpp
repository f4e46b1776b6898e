#include "gui/views/line_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

CLineView::CLineView(int lineHeight, int extentWidth, int pageLines, QWidget* parent)
    : QAbstractScrollArea(parent), m_lineHeight(lineHeight), m_extentWidth(extentWidth), m_pageLines(pageLines)
{
    m_screenFont = CourierFont(15);
    const QFontMetrics metrics(m_screenFont);
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_ascent = metrics.ascent();
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(m_lineHeight);
}

void CLineView::UpdateRanges()
{
    const int total = LineCount() * m_lineHeight;
    const int page = m_pageLines > 0 ? m_pageLines * m_lineHeight : std::max(m_lineHeight, viewport()->height());
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setRange(0, std::max(0, m_extentWidth - viewport()->width()));
}

int CLineView::DrawVisibleLines(QPainter& painter, const QRect& clip)
{
    painter.setFont(m_screenFont);
    painter.setPen(Qt::black);
    SPrintMetrics screen;
    screen.lineHeight = m_lineHeight;
    screen.charWidth = m_charWidth;
    screen.ascent = m_ascent;
    const int count = LineCount();
    int drawn = 0;
    for (int i = std::max(0, clip.top() / m_lineHeight); i < count && i * m_lineHeight <= clip.bottom(); ++i) {
        DrawLine(painter, i, i * m_lineHeight, screen, true);
        ++drawn;
    }
    return drawn;
}

PrintPageFn CLineView::LinePages(const QString& title, ELastPage lastPage)
{
    return LinePrintPages(
        title, [this] { return LineCount(); },
        [this](QPainter& painter, int index, int y, const SPrintMetrics& m) { DrawLine(painter, index, y, m, false); },
        lastPage);
}

void CLineView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    DrawVisibleLines(painter, event->rect().translated(offset));
}

void CLineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges();
}

void CLineView::scrollContentsBy(int, int)
{
    viewport()->update();
}

int CLineView::PrintPages(QPrinter& printer)
{
    return RunPrintJob(printer, Pages());
}
