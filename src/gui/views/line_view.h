#pragma once
// CLineView: a scroll area painted as a list of fixed-height text lines in the 15-pixel
// Courier font on white: the scroll ranges, the paint of the lines in view and the
// printout of all lines. A view names its line count and draws one line.

#include "gui/print/print_support.h"

#include <QAbstractScrollArea>
#include <QFont>

class QPainter;
class QPrinter;

class CLineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    int CharWidth() const { return m_charWidth; }
    int Ascent() const { return m_ascent; }
    // Prints every page of Pages() on the printer; the number of pages.
    int PrintPages(QPrinter& printer);

protected:
    // pageLines: the lines of a vertical page step; 0 steps by the viewport's height.
    CLineView(int lineHeight, int extentWidth, int pageLines, QWidget* parent);

    virtual int LineCount() const = 0;
    // Draws line `index` with its top at y. onScreen: in the screen font and colours;
    // else on a printed page, in the printer font of the metrics.
    virtual void DrawLine(QPainter& painter, int index, int y, const SPrintMetrics& metrics, bool onScreen) = 0;
    // The view's printout (LinePages with its title).
    virtual PrintPageFn Pages() = 0;

    // Draws the lines that meet clip (logical coordinates); the number of lines drawn.
    int DrawVisibleLines(QPainter& painter, const QRect& clip);
    // Fits the scroll ranges to the line count and the viewport.
    void UpdateRanges();
    // The printout of every line under a header with title.
    PrintPageFn LinePages(const QString& title, ELastPage lastPage);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    const int m_lineHeight;
    const int m_extentWidth;
    const int m_pageLines;
    QFont m_screenFont;
    int m_charWidth = 8;
    int m_ascent = 12;
};
