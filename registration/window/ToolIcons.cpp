/*
 * Draws the tool bar pictures in code and returns them as a list in which the position of a
 * picture is its meaning. Each picture is a function working on a 24 by 24 square; paint() runs it
 * for two pixel densities and puts both results into one icon. QPixmap needs a running
 * QGuiApplication, so the list can be made only after the application object exists.
 */
#include "ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvo {

namespace {

// Side of the drawing square in logical units. The coordinates below are written for 24 and do not
// follow a change here.
constexpr int kSize = 24;

// Calls draw twice, at scale 1 and 2, each time with a fresh painter, so draw must not rely on pen
// or brush left from before.
template <typename Draw>
QIcon paint(Draw draw)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pm(kSize * scale, kSize * scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        draw(p);
        p.end();
        // Set after painting: a painter opened on a pixmap of ratio 2 scales by itself, and
        // p.scale() would then double it again. The 48-pixel pixmap now counts as 24 units wide.
        pm.setDevicePixelRatio(scale);
        icon.addPixmap(pm);
    }
    return icon;
}

const QColor kInk(40, 40, 40);

// Leaves its own pen and brush in the painter, so a caller that draws on top sets its pen
// afterwards.
void sheet(QPainter& p)
{
    QPainterPath path;
    path.moveTo(5, 2.5);
    path.lineTo(14.5, 2.5);
    path.lineTo(19.5, 7.5);
    path.lineTo(19.5, 21.5);
    path.lineTo(5, 21.5);
    path.closeSubpath();
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.drawLine(QPointF(14.5, 2.5), QPointF(14.5, 7.5));
    p.drawLine(QPointF(14.5, 7.5), QPointF(19.5, 7.5));
}

}  // namespace

QList<QIcon> MakeToolImages()
{
    QList<QIcon> images;
    // 0: a new sheet with lines for rows
    images << paint([](QPainter& p) {
        sheet(p);
        p.setPen(QPen(QColor(90, 130, 200), 1.2));
        for (double y : {11.0, 14.0, 17.0})
            p.drawLine(QPointF(8, y), QPointF(17, y));
    });
    // 1: an opened folder
    images << paint([](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(230, 190, 80));
        p.drawRect(QRectF(2.5, 6.5, 17, 13));
        p.drawRect(QRectF(2.5, 4.5, 7, 2));
        p.setBrush(QColor(250, 215, 110));
        QPolygonF front;
        front << QPointF(5.5, 10.5) << QPointF(22, 10.5) << QPointF(19.5, 19.5) << QPointF(2.5, 19.5);
        p.drawPolygon(front);
    });
    // 2: a diskette
    images << paint([](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(60, 90, 160));
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3.5, 10, 6.5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(6.5, 13.5, 11, 7));
    });
    // 3: a printer with a sheet
    images << paint([](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 2.5, 10, 8));
        p.setBrush(QColor(150, 150, 160));
        p.drawRoundedRect(QRectF(2.5, 9.5, 19, 8), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 14.5, 10, 7));
        p.setBrush(QColor(60, 200, 60));
        p.drawEllipse(QPointF(18.5, 12), 1, 1);
    });
    // 4: polling off: a green start triangle
    images << paint([](QPainter& p) {
        p.setPen(QPen(QColor(20, 100, 20), 1.2));
        p.setBrush(QColor(60, 180, 60));
        QPolygonF tri;
        tri << QPointF(5, 3.5) << QPointF(20.5, 12) << QPointF(5, 20.5);
        p.drawPolygon(tri);
    });
    // 5: polling on: a red stop square with the exchange arrows
    images << paint([](QPainter& p) {
        p.setPen(QPen(QColor(130, 20, 20), 1.2));
        p.setBrush(QColor(210, 50, 50));
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        // Each arrow gets a single head stroke: the upper one points right, the lower one left.
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(QPointF(8, 10), QPointF(16, 10));
        p.drawLine(QPointF(13.5, 7.5), QPointF(16, 10));
        p.drawLine(QPointF(8, 14), QPointF(16, 14));
        p.drawLine(QPointF(8, 14), QPointF(10.5, 16.5));
    });
    return images;
}

}  // namespace tarvo
