#pragma once

#include <QColor>
#include <QIcon>

// Line icons of the home page, drawn like the shared ones in core/ui/icons.
namespace home_icons {
QIcon truck(const QColor& colour);
QIcon plane(const QColor& colour);
QIcon coin(const QColor& colour);
QIcon wallet(const QColor& colour);
QIcon headset(const QColor& colour);
QIcon star(const QColor& colour);
QIcon hanger(const QColor& colour);
QIcon videoCamera(const QColor& colour);
QIcon camera(const QColor& colour);
QIcon article(const QColor& colour);
QIcon photoCamera(const QColor& colour);
QIcon note(const QColor& colour);
QIcon pencil(const QColor& colour);
QIcon bin(const QColor& colour);
QIcon chevronLeft(const QColor& colour);
QIcon chevronRight(const QColor& colour);
QIcon reset(const QColor& colour);
} // namespace home_icons
