#pragma once

#include "theme.h"

#include <QColor>
#include <QString>

class QFrame;
class QPainter;
class QRect;
class QLabel;
class QWidget;

// The small pieces every screen builds: text labels, white cards and panels, hairlines and count pills.
// Colours go through palettes where a screen builds many of them (a style sheet is parsed per widget).
namespace kit {
QLabel* label(const QString& text, QWidget* parent, int size = 12, bool bold = false,
              const QColor& colour = theme::textPrimary);
// A white card with the styled frame; `name` for tests.
QFrame* card(QWidget* parent, const char* name);
// Makes `frame` such a card.
void whiteCard(QFrame* frame);
// A white panel with rounded corners and no frame.
QFrame* panel(QWidget* parent, const QString& name, int radius);
// A one-pixel line in the divider colour.
QFrame* divider(QWidget* parent);
// A rounded count in white on `colour`, "0" until set.
QLabel* pill(QWidget* parent, const QColor& colour, const char* name);

// A painted tick box: an empty square, a tick, or a bar for "some of it".
enum class Tick { none, ticked, partial };
void paintTick(QPainter* painter, const QRect& box, Tick tick);
} // namespace kit
