#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>

// The console's picture lists, drawn once: each corner pixel is the
// transparent colour of the lists drawn with DrawTransparentBitmap.
namespace console {

// The children's pictures (a profile's icon is an index into this list).
const QList<QImage>& ilChildren();
// 52×41: 0 beside a summary's time, 1 beside its page count.
const QList<QImage>& il52x41();
// 32×32: 0 the warning sign of a child's tab.
const QList<QImage>& il32();
// The day cells: 0 a day without use, 1 a weekday, 2 Saturday and Sunday.
const QList<QImage>& ilCalendar();
// 0: the add tab's picture.
const QList<QImage>& ilAddChild();
// 16×16: 0 a blocked request not seen, 1 (none), 2 a blocked request seen.
const QList<QImage>& ilWarning();

// The picture for a label: its corner colour made transparent.
QPixmap TransparentPixmap(const QImage& Picture);

} // namespace console
