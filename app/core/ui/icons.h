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
} // namespace icons
