#include "helpdesk/ui/TopicImages.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <array>

namespace helpdesk {

QIcon TreeImage(int Index) {
    static constexpr std::array<QStyle::StandardPixmap, kTreeImageCount> kImages = {
        QStyle::SP_FileIcon,
        QStyle::SP_FileIcon,
        QStyle::SP_DirClosedIcon,
        QStyle::SP_DirOpenIcon,
        QStyle::SP_MessageBoxInformation,
        QStyle::SP_MessageBoxWarning,
        QStyle::SP_MessageBoxCritical,
        QStyle::SP_MessageBoxQuestion,
        QStyle::SP_ComputerIcon,
        QStyle::SP_DriveHDIcon,
        QStyle::SP_DriveNetIcon,
        QStyle::SP_DesktopIcon,
        QStyle::SP_TrashIcon,
        QStyle::SP_DialogHelpButton,
        QStyle::SP_DialogSaveButton,
        QStyle::SP_DialogOpenButton,
        QStyle::SP_BrowserReload,
        QStyle::SP_BrowserStop,
        QStyle::SP_MediaPlay,
        QStyle::SP_FileDialogDetailedView,
        QStyle::SP_FileDialogListView,
        QStyle::SP_FileLinkIcon,
        QStyle::SP_DirLinkIcon,
        QStyle::SP_VistaShield};
    if (Index < 0 || Index >= kTreeImageCount)
        return {};
    return QApplication::style()->standardIcon(kImages[static_cast<std::size_t>(Index)]);
}

QIcon StatusImage(int Index) {
    static const std::array<QColor, kStatusImageCount / 2> kColours = {
        QColor(0x33, 0x66, 0xCC), QColor(0xFF, 0x99, 0x00), QColor(0x22, 0x99, 0x33),
        QColor(0xCC, 0x22, 0x22), QColor(0xE6, 0xC8, 0x00), QColor(0x88, 0x88, 0x88)};
    if (Index < 0 || Index >= kStatusImageCount)
        return {};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kColours[static_cast<std::size_t>(Index % (kStatusImageCount / 2))]);
    painter.setPen(Qt::black);
    painter.drawEllipse(QRectF(1.5, 1.5, 12, 12));
    if (Index >= kStatusImageCount / 2) { // the comment mark
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(9.5, 9.5, 6, 6));
    }
    return QIcon(pixmap);
}

} // namespace helpdesk
