#pragma once

#include "core/ui/kit.h"
#include "core/ui/theme.h"

#include <QColor>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QWidget;

// What the sales and settlement tabs share beyond the kit: the names they give the theme's colours, the
// won amount and the failed-read page.
namespace sf_widgets {
inline const QColor& kDarkBlue = theme::primaryDark;
inline const QColor& kBlue = theme::primary;
inline const QColor& kRed = theme::error;
inline const QColor& kGrey = theme::textSecondary;
inline const QColor& kNearBlack = theme::textPrimary;

using kit::card;
using kit::divider;
using kit::label;
using kit::whiteCard;
// An amount in won: "1,234원".
QString won(double value);
// What a tab shows instead of its figures when its read failed: the message and "다시 시도".
QWidget* loadFailure(QWidget* parent, std::function<void()> retry);
} // namespace sf_widgets
