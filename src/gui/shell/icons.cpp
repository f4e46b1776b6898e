/*
 * Draws the tool-bar icons and the product picture as vector shapes on a grid of 16 by 16 units.
 * CommandIcon asks Lookup for the paint function of a name and runs it through Render once per
 * pixel size, while ProductPicture hands Render a function of its own. Render supplies a
 * transparent pixmap and the scale, so a paint function works in grid units and does not know the
 * pixel size. The drawing helpers leave their pen or brush set on the painter, so code that draws
 * after them sets what it needs.
 */
#include "gui/shell/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstring>
#include <functional>

namespace {

using Painter = std::function<void(QPainter&)>;

const QColor kOutline(60, 60, 60);

// The top right corner is cut off and two extra lines draw the folded flap. For a rectangle from x
// 2.5 to 13.5 the top edge ends at 10, and the slant meets the right side 3.5 units lower, so the
// rectangle has to be larger than the fold both ways.
void Page(QPainter& p, QRectF r, const QColor& fill = Qt::white)
{
    QPainterPath path;
    const qreal fold = 3.5;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kOutline, 0.9));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// Rows start 1.5 units below the top of r and lie 2 units apart. The height of r is not used, so
// the caller picks an n that fits: three rows under a top of 2.5 fall at y 4, 6 and 8.
void TextLines(QPainter& p, QRectF r, int n, const QColor& c = QColor(120, 120, 120))
{
    p.setPen(QPen(c, 0.9));
    for (int i = 0; i < n; ++i) {
        const qreal y = r.top() + 1.5 + i * 2.0;
        p.drawLine(QPointF(r.left() + 1.5, y), QPointF(r.right() - 1.5, y));
    }
}

// The tip is the lowest point and the arrow grows upwards from it. The lower half of h is the
// head, w wide, and the upper half a shaft of two fifths of w. With tip (8, 12.5), w 10 and h 12
// the head spans x 3 to 13 at y 6.5 and the shaft spans x 6 to 10 up to y 0.5.
void DownArrow(QPainter& p, QPointF tip, qreal w, qreal h, const QColor& c)
{
    QPainterPath a;
    a.moveTo(tip);
    a.lineTo(tip.x() - w / 2, tip.y() - h / 2);
    a.lineTo(tip.x() - w / 5, tip.y() - h / 2);
    a.lineTo(tip.x() - w / 5, tip.y() - h);
    a.lineTo(tip.x() + w / 5, tip.y() - h);
    a.lineTo(tip.x() + w / 5, tip.y() - h / 2);
    a.lineTo(tip.x() + w / 2, tip.y() - h / 2);
    a.closeSubpath();
    p.setPen(QPen(c.darker(140), 0.8));
    p.setBrush(c);
    p.drawPath(a);
}

// The outline is a darker shade of the fill, so one colour argument is enough for both the green
// and the grey funnel.
void Funnel(QPainter& p, const QColor& c)
{
    QPainterPath f;
    f.moveTo(1.5, 2);
    f.lineTo(14.5, 2);
    f.lineTo(9.5, 8);
    f.lineTo(9.5, 14);
    f.lineTo(6.5, 12.5);
    f.lineTo(6.5, 8);
    f.closeSubpath();
    p.setPen(QPen(c.darker(160), 0.9));
    p.setBrush(c);
    p.drawPath(f);
}

void Chevrons(QPainter& p, bool down)
{
    Page(p, QRectF(2.5, 0.5, 11, 15), QColor(250, 250, 250));
    TextLines(p, QRectF(2.5, 0.5, 11, 6), 3);
    QPen pen(QColor(0, 90, 200), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 2; ++i) {
        // The sign of d turns the point of the mark. Down gives y 8.5 and 11.7 with the points 1.1
        // below, at 9.6 and 12.8; up gives 13.5 and 10.3 with the points 1.1 above, at 12.4 and
        // 9.2.
        const qreal y = down ? 8.5 + i * 3.2 : 13.5 - i * 3.2;
        const qreal d = down ? 2.2 : -2.2;
        QPolygonF v{{4.8, y - d / 2}, {8, y + d / 2}, {11.2, y - d / 2}};
        p.drawPolyline(v);
    }
}

// Compares the name exactly, case included, and returns the first match. An unknown name reaches
// the empty function at the end, which the caller has to test before use. The name must not be
// null, because strcmp reads it; the returned functions do not keep the pointer.
Painter Lookup(const char* name)
{
    const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
    if (is("new"))
        return [](QPainter& p) {
            Page(p, QRectF(2.5, 0.5, 11, 15));
            // Page leaves its outline pen set; without this the dot would get a grey rim.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 200, 0));
            p.drawEllipse(QPointF(4.5, 12.5), 2.2, 2.2);
        };
    if (is("open"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(150, 110, 20), 0.9));
            p.setBrush(QColor(230, 180, 60));
            p.drawRect(QRectF(0.5, 3.5, 13, 10));
            p.drawRect(QRectF(0.5, 2.5, 5, 1.5));
            QPolygonF front{{3, 6.5}, {15.5, 6.5}, {13.5, 13.5}, {0.5, 13.5}};
            // The front is painted after the back, so it covers the lower part and the folder
            // looks open.
            p.setBrush(QColor(250, 215, 110));
            p.drawPolygon(front);
        };
    if (is("save"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(20, 40, 100), 0.9));
            p.setBrush(QColor(50, 90, 180));
            p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.2, 1.2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3.5, 1.5, 9, 5.5));
            p.setBrush(QColor(200, 200, 210));
            p.drawRect(QRectF(4.5, 9.5, 7, 5));
            p.setBrush(QColor(50, 90, 180));
            p.drawRect(QRectF(9.5, 2.5, 1.6, 3.5));
        };
    if (is("cut"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(90, 90, 90), 1.2));
            p.drawLine(QPointF(4, 1), QPointF(10.5, 10.5));
            p.drawLine(QPointF(12, 1), QPointF(5.5, 10.5));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(180, 30, 30), 1.4));
            // The rings close the blades: a blade ends at (5.5, 10.5), about 2.4 units from the
            // centre (4.2, 12.5), which is just on the rim. The right ring mirrors this.
            p.drawEllipse(QPointF(4.2, 12.5), 2.4, 2.4);
            p.drawEllipse(QPointF(11.8, 12.5), 2.4, 2.4);
        };
    if (is("copy"))
        return [](QPainter& p) {
            Page(p, QRectF(0.5, 0.5, 9, 11));
            TextLines(p, QRectF(0.5, 2.5, 9, 8), 3);
            // The second page is filled white, so it has to come after the first one and its text
            // in order to hide the overlap.
            Page(p, QRectF(6.5, 4.5, 9, 11));
            TextLines(p, QRectF(6.5, 6.5, 9, 8), 3);
        };
    if (is("paste"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(110, 70, 20), 0.9));
            p.setBrush(QColor(190, 140, 70));
            p.drawRoundedRect(QRectF(1.5, 2.5, 10, 13), 1, 1);
            p.setBrush(QColor(150, 150, 150));
            p.drawRect(QRectF(4, 1, 5, 3));
            Page(p, QRectF(6.5, 6.5, 9, 9));
            TextLines(p, QRectF(6.5, 8.5, 9, 6), 3);
        };
    if (is("print"))
        return [](QPainter& p) {
            Page(p, QRectF(4.5, 0.5, 7, 6));
            p.setPen(QPen(kOutline, 0.9));
            p.setBrush(QColor(180, 180, 190));
            p.drawRoundedRect(QRectF(0.5, 6.5, 15, 6), 1, 1);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3.5, 10.5, 9, 5));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 170, 0));
            p.drawEllipse(QPointF(13, 8.5), 0.9, 0.9);
        };
    if (is("about"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(0, 60, 150), 0.9));
            p.setBrush(QColor(40, 110, 210));
            p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
            QFont f("DejaVu Sans");
            f.setBold(true);
            // The size is in grid units, so the painter's scale enlarges the letter with the rest:
            // 12 units become 24 pixels in a 32 pixel icon. A point size would depend on the
            // screen's resolution as well.
            f.setPixelSize(12);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(0.5, 0.5, 15, 15), Qt::AlignCenter, "?");
        };
    if (is("record"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(130, 0, 0), 0.9));
            // The centre lies up and left of the circle's own centre (8, 8), which places the
            // highlight there. The far rim is 9 units away, beyond the radius of 8, and keeps the
            // last colour.
            QRadialGradient g(QPointF(6.5, 6), 8);
            g.setColorAt(0, QColor(255, 120, 110));
            g.setColorAt(1, QColor(210, 0, 0));
            p.setBrush(g);
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        };
    if (is("stop"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(30, 30, 30), 0.9));
            p.setBrush(QColor(70, 70, 80));
            p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
        };
    if (is("delete"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(70, 70, 70), 0.9));
            p.setBrush(QColor(200, 200, 205));
            p.drawRect(QRectF(3.5, 4.5, 9, 11));
            p.drawRect(QRectF(1.5, 2.5, 13, 2));
            p.drawRect(QRectF(6, 0.8, 4, 1.7));
            p.setPen(QPen(QColor(110, 110, 110), 0.9));
            for (qreal x : {6.0, 8.0, 10.0})
                p.drawLine(QPointF(x, 6.5), QPointF(x, 13.5));
        };
    if (is("autoget"))
        return [](QPainter& p) {
            QPen pen(QColor(0, 140, 60), 2.0);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            const QRectF r(2.5, 2.5, 11, 11);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arcs run from 30 to 180 and from 210 to 360 degrees, and the triangles
            // below sit on their ends; flat caps keep the ends from growing into them.
            p.drawArc(r, 30 * 16, 150 * 16);
            p.drawArc(r, 210 * 16, 150 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 140, 60));
            p.drawPolygon(QPolygonF{{0.2, 7.5}, {5.2, 7.5}, {2.7, 10.8}});
            p.drawPolygon(QPolygonF{{10.8, 8.5}, {15.8, 8.5}, {13.3, 5.2}});
        };
    if (is("follow"))
        return [](QPainter& p) {
            // rows running down to the newest one, which is selected
            p.setPen(QPen(QColor(120, 120, 130), 1.0));
            for (qreal y : {2.5, 5.5, 8.5})
                p.drawLine(QPointF(1.5, y), QPointF(9.5, y));
            p.setPen(QPen(kOutline, 0.9));
            p.setBrush(QColor(128, 255, 255));
            p.drawRect(QRectF(0.5, 11.5, 10, 4));
            DownArrow(p, QPointF(13, 15), 5.5, 13, QColor(30, 110, 220));
        };
    if (is("get100"))
        return [](QPainter& p) {
            p.setPen(QPen(kOutline, 0.9));
            p.setBrush(QColor(220, 225, 235));
            p.drawRect(QRectF(0.5, 11.5, 15, 4));
            DownArrow(p, QPointF(8, 12.5), 10, 12, QColor(30, 110, 220));
        };
    if (is("gettrigger"))
        return [](QPainter& p) {
            p.setPen(QPen(kOutline, 0.9));
            p.setBrush(QColor(220, 225, 235));
            p.drawRect(QRectF(0.5, 11.5, 15, 4));
            // The arrow stands left of the centre, from x 1.5 to 9.5, to leave room for the letter
            // in the rectangle from x 8 to 16.
            DownArrow(p, QPointF(5.5, 12.5), 8, 11, QColor(30, 110, 220));
            QFont f("DejaVu Sans");
            f.setBold(true);
            f.setPixelSize(10);
            p.setFont(f);
            p.setPen(QColor(220, 0, 220));
            p.drawText(QRectF(8, 0, 8, 11), Qt::AlignCenter, "T");
        };
    if (is("nextpage"))
        return [](QPainter& p) { Chevrons(p, true); };
    if (is("prevpage"))
        return [](QPainter& p) { Chevrons(p, false); };
    if (is("trigger"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(90, 90, 90), 1.2));
            p.drawLine(QPointF(3, 1), QPointF(3, 15.5));
            p.setPen(QPen(QColor(150, 0, 150), 0.8));
            p.setBrush(QColor(235, 0, 235));
            p.drawPolygon(QPolygonF{{3.5, 1.5}, {14.5, 4.5}, {3.5, 8.5}});
        };
    if (is("filteron"))
        return [](QPainter& p) { Funnel(p, QColor(60, 170, 80)); };
    if (is("filteroff"))
        return [](QPainter& p) {
            Funnel(p, QColor(170, 170, 170));
            QPen pen(QColor(220, 0, 0), 1.8);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            // The cross is drawn last so that it lies on top of the funnel's stem.
            p.drawLine(QPointF(10, 9.5), QPointF(15, 14.5));
            p.drawLine(QPointF(15, 9.5), QPointF(10, 14.5));
        };
    if (is("transactions"))
        return [](QPainter& p) {
            // a message out and its answer back
            const auto arrow = [&p](qreal y, bool right, const QColor& c) {
                p.setPen(QPen(c, 1.6));
                // The line runs one unit into the head, which hides its end: to the right it stops
                // at 12 while the head reaches from 11 to 15, and to the left it stops at 4 while
                // the head reaches from 5 to 1.
                const qreal from = right ? 1.5 : 14.5;
                const qreal to = right ? 12 : 4;
                p.drawLine(QPointF(from, y), QPointF(to, y));
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                const qreal tip = right ? 15 : 1;
                const qreal back = right ? 11 : 5;
                p.drawPolygon(QPolygonF{{tip, y}, {back, y - 3}, {back, y + 3}});
            };
            arrow(4.5, true, QColor(30, 110, 220));
            arrow(11.5, false, QColor(0, 140, 60));
        };
    if (is("scan"))
        return [](QPainter& p) {
            p.setPen(QPen(QColor(60, 60, 60), 0.9));
            p.drawLine(QPointF(1, 13.5), QPointF(15, 13.5));
            for (qreal x : {3.0, 8.0, 13.0}) {
                p.drawLine(QPointF(x, 11), QPointF(x, 13.5));
                p.setBrush(QColor(90, 160, 90));
                p.drawRect(QRectF(x - 1.5, 9.5, 3, 2));
            }
            p.setPen(QPen(QColor(20, 60, 140), 1.6));
            // The glass is partly transparent, so the tool bar's background shows through. The
            // handle starts 3.8 units from the centre, just outside the radius of 3.6, and so does
            // not cross the glass.
            p.setBrush(QColor(200, 230, 255, 200));
            p.drawEllipse(QPointF(6.5, 5), 3.6, 3.6);
            p.drawLine(QPointF(9.2, 7.7), QPointF(12.5, 10.5));
        };
    if (is("stats"))
        return [](QPainter& p) {
            // a bar chart over its axis
            p.setPen(QPen(QColor(60, 60, 60), 0.9));
            p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
            p.drawLine(QPointF(1.5, 1.5), QPointF(1.5, 14.5));
            const QColor colours[3] = {QColor(40, 110, 200), QColor(90, 160, 90), QColor(230, 150, 30)};
            const qreal heights[3] = {7, 11, 4.5};
            for (int i = 0; i < 3; ++i) {
                p.setBrush(colours[i]);
                // Bars stand on the axis at y 14.5, so the top is the axis minus the height. The
                // second bar starts at x 7.5 and y 3.5 with height 11; a step of 4 and a width of
                // 3 leave a gap of one unit.
                p.drawRect(QRectF(3.5 + i * 4, 14.5 - heights[i], 3, heights[i]));
            }
        };
    return {};
}

// The paint function must not be empty, because calling an empty std::function throws. As with any
// QPixmap, the GUI application object has to exist first.
QPixmap Render(const Painter& paint, int size)
{
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The divisor is a floating-point number on purpose of the sizes between: 24 pixels give a
    // factor of 1.5, where integer division would give 1.
    p.scale(size / 16.0, size / 16.0);
    paint(p);
    return pm;
}

}  // namespace

// A null or unknown name yields a null icon. The null test comes before Lookup, which would
// compare the pointer's text.
QIcon CommandIcon(const char* name)
{
    if (!name)
        return {};
    const Painter paint = Lookup(name);
    if (!paint)
        return {};
    QIcon icon;
    // Each size is painted afresh instead of being stretched from one bitmap, so edges stay sharp;
    // a 0.9 unit pen is 0.9 pixels wide at 16 and 2.7 at 48.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(Render(paint, size));
    return icon;
}

QPixmap ProductPicture(int size)
{
    return Render(
        [](QPainter& p) {
            // A channel line with three nodes and a packet trace above it.
            p.setPen(Qt::NoPen);
            QLinearGradient g(0, 0, 0, 16);
            g.setColorAt(0, QColor(30, 90, 180));
            g.setColorAt(1, QColor(10, 40, 110));
            p.setBrush(g);
            p.drawRoundedRect(QRectF(0.3, 0.3, 15.4, 15.4), 2.5, 2.5);
            QPen trace(QColor(120, 255, 160), 0.8);
            trace.setJoinStyle(Qt::RoundJoin);
            p.setPen(trace);
            p.setBrush(Qt::NoBrush);
            // Points that share an x make the vertical edges between the low level at y 7 and the
            // high level at 3.5. The high parts are 2, 3 and 1 units wide.
            p.drawPolyline(QPolygonF{{2, 7},
                                     {4, 7},
                                     {4, 3.5},
                                     {6, 3.5},
                                     {6, 7},
                                     {7.5, 7},
                                     {7.5, 3.5},
                                     {10.5, 3.5},
                                     {10.5, 7},
                                     {12, 7},
                                     {12, 3.5},
                                     {13, 3.5},
                                     {13, 7},
                                     {14, 7}});
            p.setPen(QPen(Qt::white, 0.9));
            p.drawLine(QPointF(1.8, 12.5), QPointF(14.2, 12.5));
            p.setBrush(QColor(255, 200, 40));
            for (qreal x : {4.0, 8.0, 12.0}) {
                p.drawLine(QPointF(x, 10.2), QPointF(x, 12.5));
                // The circle reaches down to y 10.8 and covers the top of the stub, which starts
                // at 10.2, so the two join without a gap.
                p.drawEllipse(QPointF(x, 9.6), 1.2, 1.2);
            }
        },
        size);
}
