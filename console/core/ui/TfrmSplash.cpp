#include "console/core/ui/TfrmSplash.h"

#include "console/core/ui/TdmMain.h"
#include "foundation/ui/WindowPlacement.h"
#include "ui_TfrmSplash.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace console {

QImage SplashPicture() {
    QImage picture(282, 224, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, 281, 223), 24, 24);
    QLinearGradient sky(0, 0, 0, 224);
    sky.setColorAt(0, QColor(0x2a, 0x5d, 0xb0));
    sky.setColorAt(1, QColor(0x0c, 0x24, 0x52));
    painter.fillPath(shape, sky);
    painter.setPen(QPen(QColor(0xc8, 0xd8, 0xf0), 2));
    painter.drawPath(shape);
    // A shield: the system protects.
    QPainterPath shield;
    shield.moveTo(141, 28);
    shield.cubicTo(165, 40, 180, 40, 190, 38);
    shield.cubicTo(190, 90, 172, 112, 141, 126);
    shield.cubicTo(110, 112, 92, 90, 92, 38);
    shield.cubicTo(102, 40, 117, 40, 141, 28);
    painter.fillPath(shield, QColor(0xf2, 0xc2, 0x3a));
    painter.setPen(QPen(QColor(0xff, 0xff, 0xff), 3));
    painter.drawPolyline(QPolygonF({QPointF(120, 76), QPointF(136, 94), QPointF(164, 60)}));
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(34);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 134, 282, 42), Qt::AlignCenter, QStringLiteral("Vigilor"));
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(QColor(0xc8, 0xd8, 0xf0));
    painter.drawText(QRect(0, 178, 282, 18), Qt::AlignCenter,
                     QStringLiteral("Ochrona dzieci w Internecie"));
    painter.drawText(QRect(0, 196, 282, 16), Qt::AlignCenter,
                     QStringLiteral("wersja ") + QString::fromLatin1(kConsoleVersion));
    return picture;
}

TfrmSplash::TfrmSplash(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint), ui_(new Ui::TfrmSplash) {
    ui_->setupUi(this);
    setFixedSize(282, 224);
    const QPixmap picture = QPixmap::fromImage(SplashPicture());
    ui_->imgSplash->setPixmap(picture);
    setMask(picture.mask());
}

TfrmSplash::~TfrmSplash() = default;

void TfrmSplash::ShowAndPaint() {
    foundation::ui::CenterOnScreen(*this);
    show();
    repaint();
}

} // namespace console
