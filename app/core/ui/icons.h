#pragma once

#include <QColor>
#include <QIcon>

// Small line icons drawn in code, so the program ships no icon font.
namespace icons {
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
} // namespace icons
