#pragma once

#include <QColor>
#include <QIcon>

#include <functional>

class QPainter;

// Small line icons drawn in code, so the program ships no icon font.
namespace icons {
// A 24-unit line icon at 1x and 2x, painted by `paint` with a 2-wide round pen in `colour`.
QIcon drawn(const QColor& colour, const std::function<void(QPainter&)>& paint);
QIcon person(const QColor& colour);
QIcon lock(const QColor& colour);
QIcon logout(const QColor& colour);
QIcon menu(const QColor& colour);
QIcon refresh(const QColor& colour);
QIcon house(const QColor& colour);
QIcon cart(const QColor& colour);
QIcon list(const QColor& colour);
QIcon chart(const QColor& colour);
QIcon bubbles(const QColor& colour);
QIcon bag(const QColor& colour);
QIcon newBadge(const QColor& colour);
QIcon calculator(const QColor& colour);
QIcon gear(const QColor& colour);
QIcon search(const QColor& colour);
QIcon plus(const QColor& colour);
QIcon truck(const QColor& colour);
QIcon receipt(const QColor& colour);
QIcon checkCircle(const QColor& colour);
QIcon swap(const QColor& colour);
QIcon returnArrow(const QColor& colour);
QIcon cancel(const QColor& colour);
QIcon clock(const QColor& colour);
QIcon box(const QColor& colour);
QIcon pencil(const QColor& colour);
QIcon shop(const QColor& colour);
QIcon image(const QColor& colour);
QIcon close(const QColor& colour);
QIcon chevronDown(const QColor& colour);
QIcon bin(const QColor& colour);
QIcon table(const QColor& colour);
} // namespace icons
