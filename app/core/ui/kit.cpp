#include "kit.h"

#include <QFrame>
#include <QLabel>

namespace kit {

QLabel* label(const QString& text, QWidget* parent, int size, bool bold, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setFont(theme::font(size, bold));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

void whiteCard(QFrame* frame) {
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, theme::surface);
    frame->setPalette(pal);
    frame->setFrameShape(QFrame::StyledPanel);
}

QFrame* card(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    whiteCard(frame);
    return frame;
}

QFrame* panel(QWidget* parent, const QString& name, int radius) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(
        QStringLiteral("#%1 { background: white; border-radius: %2px; }").arg(name).arg(radius));
    return frame;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, theme::divider);
    line->setPalette(pal);
    return line;
}

QLabel* pill(QWidget* parent, const QColor& colour, const char* name) {
    auto* l = new QLabel(QStringLiteral("0"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(theme::font(12, true));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(28);
    l->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 10px; padding: 2px 8px;")
                         .arg(colour.name()));
    return l;
}

} // namespace kit
