#include "sf_widgets.h"

#include "core/ui/theme.h"
#include "sale_figures.h"

#include <QFrame>
#include <QLabel>

namespace sf_widgets {

QLabel* label(const QString& text, QWidget* parent, int size, bool bold, QColor colour)
{
    auto* l = new QLabel(text, parent);
    l->setFont(theme::font(size, bold));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

void whiteCard(QFrame* frame)
{
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, theme::surface);
    frame->setPalette(pal);
    frame->setFrameShape(QFrame::StyledPanel);
}

QFrame* card(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    whiteCard(frame);
    return frame;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, theme::divider);
    line->setPalette(pal);
    return line;
}

QString won(double value)
{
    return sale_figures::money(value) + QStringLiteral("원");
}
} // namespace sf_widgets
