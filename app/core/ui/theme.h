#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// Colours and fonts shared by every screen.
namespace theme {
inline const QColor primary{0x19, 0x76, 0xD2};
inline const QColor primaryDark{0x0D, 0x47, 0xA1};
// A lighter blue for icons and counts on white.
inline const QColor accent{0x1E, 0x88, 0xE5};
inline const QColor background{0xF5, 0xF6, 0xF8};
inline const QColor surface{0xFF, 0xFF, 0xFF};
inline const QColor textPrimary{0x21, 0x21, 0x21};
inline const QColor textSecondary{0x75, 0x75, 0x75};
inline const QColor divider{0xE0, 0xE0, 0xE0};
inline const QColor fieldFill{0xF2, 0xF3, 0xF5};
inline const QColor fieldErrorFill{0xFF, 0xEB, 0xEE};
inline const QColor error{0xE5, 0x39, 0x35};
inline const QColor success{0x43, 0xA0, 0x47};
inline const QColor warning{0xFB, 0x8C, 0x00};
inline const QColor banner{0x21, 0x21, 0x21};

QString fontFamily();
QFont font(int pointSize, bool bold = false);
// Applies the application font and base palette; called once at start-up and by widget tests.
void apply();
} // namespace theme
