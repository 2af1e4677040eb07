/*
 * Draws the console's pictures with QPainter at first use and keeps each list in a function-local
 * static, so later calls return the same list without drawing again. Every picture starts as an
 * RGB image filled with kKey. TransparentPixmap then hides the colour of a picture's top-left
 * pixel, so the background around the shapes becomes transparent.
 */
#include "console/core/ui/ConsolePictures.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

namespace console {

namespace {

// A shape drawn in this colour would be hidden along with the background.
const QColor kKey(255, 0, 255);

// Format_RGB32 has no alpha channel, so transparency comes only from the key colour.
QImage Blank(int Width, int Height) {
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(kKey);
    return image;
}

// A round face with hair of the given colour.
QImage Child(const QColor& Hair, const QColor& Shirt) {
    // The shirt ellipse ends at row 56 of 48, so only its top shows. The order of drawing puts the
    // hair under the face, and the eyes and mouth on top.
    QImage image = Blank(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Shirt);
    p.drawEllipse(QRect(8, 32, 32, 24));
    p.setBrush(Hair);
    p.drawEllipse(QRect(11, 4, 26, 24));
    p.setBrush(QColor(250, 214, 180));
    p.drawEllipse(QRect(13, 9, 22, 22));
    p.setBrush(Qt::black);
    p.drawEllipse(QRect(18, 17, 3, 3));
    p.drawEllipse(QRect(27, 17, 3, 3));
    p.setPen(QPen(QColor(160, 40, 40), 1.5));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree: the arc starts at 200° and spans 140°, the lower
    // part of the ellipse, a smile.
    p.drawArc(QRect(19, 19, 10, 7), 200 * 16, 140 * 16);
    return image;
}

QImage Clock() {
    QImage image = Blank(52, 41);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.setBrush(QColor(255, 255, 230));
    p.drawEllipse(QRect(8, 2, 36, 36));
    // Both hands start at the dial's centre, (8 + 18, 2 + 18).
    p.drawLine(26, 20, 26, 8);
    p.drawLine(26, 20, 35, 24);
    return image;
}

QImage Pages() {
    QImage image = Blank(52, 41);
    QPainter p(&image);
    p.setPen(QColor(0, 0, 128));
    // Three sheets, each 6 right, 4 down and 20 less red and green than the one before; the last
    // drawn lies on top. For example, i = 2 is (215, 215, 255) at (22, 12).
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255 - 20 * i, 255 - 20 * i, 255));
        p.drawRect(QRect(10 + 6 * i, 4 + 4 * i, 24, 28));
    }
    return image;
}

QImage Warning(int Size) {
    QImage image = Blank(Size, Size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(Size / 2.0, 1);
    triangle.lineTo(Size - 1, Size - 1);
    triangle.lineTo(1, Size - 1);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(128, 0, 0), 1));
    p.setBrush(QColor(255, 210, 0));
    p.drawPath(triangle);
    // The pen widens with Size: 32 gives 4.2 pixels, 16 gives 2.6.
    p.setPen(QPen(Qt::black, Size / 10.0 + 1));
    p.drawLine(QPointF(Size / 2.0, Size * 0.35), QPointF(Size / 2.0, Size * 0.7));
    p.drawPoint(QPointF(Size / 2.0, Size * 0.84));
    return image;
}

QImage Check(int Size) {
    QImage image = Blank(Size, Size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 140, 0), Size / 6.0));
    p.drawLine(QPointF(Size * 0.15, Size * 0.55), QPointF(Size * 0.4, Size * 0.8));
    p.drawLine(QPointF(Size * 0.4, Size * 0.8), QPointF(Size * 0.85, Size * 0.2));
    return image;
}

QImage Calendar(const QColor& Top) {
    QImage image = Blank(34, 34);
    QPainter p(&image);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(QRect(2, 4, 29, 28));
    p.fillRect(QRect(3, 5, 28, 7), Top);
    return image;
}

QImage AddChild() {
    // A grey child with a green plus centred at (38, 38) over its lower right.
    QImage image = Child(QColor(150, 150, 150), QColor(200, 200, 200));
    QPainter p(&image);
    p.setPen(QPen(QColor(0, 128, 0), 4));
    p.drawLine(38, 30, 38, 46);
    p.drawLine(30, 38, 46, 38);
    return image;
}

} // namespace

QPixmap TransparentPixmap(const QImage& Picture) {
    if (Picture.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(Picture);
    // The mask uses the pixel at (0, 0), so it works for any image whose top-left pixel shows its
    // background.
    pixmap.setMask(QBitmap::fromImage(Picture.createMaskFromColor(Picture.pixel(0, 0))));
    return pixmap;
}

const QList<QImage>& ilChildren() {
    // Six pictures that differ only in hair and shirt colour.
    static const QList<QImage> list = {
        Child(QColor(120, 70, 20), QColor(200, 40, 40)),
        Child(QColor(240, 200, 60), QColor(40, 120, 220)),
        Child(QColor(30, 30, 30), QColor(40, 170, 70)),
        Child(QColor(190, 90, 30), QColor(230, 150, 20)),
        Child(QColor(90, 50, 20), QColor(150, 60, 180)),
        Child(QColor(220, 180, 120), QColor(20, 150, 150)),
    };
    return list;
}

const QList<QImage>& il52x41() {
    static const QList<QImage> list = {Clock(), Pages()};
    return list;
}

const QList<QImage>& il32() {
    static const QList<QImage> list = {Warning(32)};
    return list;
}

const QList<QImage>& ilCalendar() {
    static const QList<QImage> list = {Calendar(QColor(170, 170, 170)),
                                       Calendar(QColor(40, 90, 200)),
                                       Calendar(QColor(200, 40, 40))};
    return list;
}

const QList<QImage>& ilAddChild() {
    static const QList<QImage> list = {AddChild()};
    return list;
}

const QList<QImage>& ilWarning() {
    // Index 1 holds only kKey, so TransparentPixmap turns it into an empty picture.
    static const QList<QImage> list = {Warning(16), Blank(16, 16), Check(16)};
    return list;
}

} // namespace console
