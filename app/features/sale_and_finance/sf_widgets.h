#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QWidget;

// The small pieces the sales and settlement tabs build alike: their palette, labels, white cards and
// hairlines, all coloured through palettes rather than style sheets.
namespace sf_widgets {
inline const QColor kDarkBlue{0x0D, 0x47, 0xA1};
inline const QColor kBlue{0x19, 0x76, 0xD2};
inline const QColor kRed{0xE5, 0x39, 0x35};
inline const QColor kGrey{0x75, 0x75, 0x75};
inline const QColor kNearBlack{0x21, 0x21, 0x21};

QLabel* label(const QString& text, QWidget* parent, int size = 12, bool bold = false, QColor colour = kNearBlack);
// A white panel with the styled frame.
void whiteCard(QFrame* frame);
// A new white panel named for tests.
QFrame* card(QWidget* parent, const char* name);
// A one-pixel line in the divider colour.
QFrame* divider(QWidget* parent);
// An amount in won: "1,234원".
QString won(double value);
// What a tab shows instead of its figures when its read failed: the message and "다시 시도".
QWidget* loadFailure(QWidget* parent, std::function<void()> retry);
} // namespace sf_widgets
