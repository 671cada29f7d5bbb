#include "sf_widgets.h"

#include "core/ui/theme.h"
#include "sale_figures.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
QWidget* loadFailure(QWidget* parent, std::function<void()> retry)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("loadFailure"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* message = label(QStringLiteral("데이터를 불러오지 못했습니다."), page, 14, true, theme::textSecondary);
    message->setObjectName(QStringLiteral("loadFailureText"));
    layout->addWidget(message, 0, Qt::AlignCenter);
    auto* button = new QPushButton(QStringLiteral("다시 시도"), page);
    button->setObjectName(QStringLiteral("retryLoad"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(theme::font(12, true));
    QObject::connect(button, &QPushButton::clicked, page, std::move(retry));
    layout->addSpacing(12);
    layout->addWidget(button, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

} // namespace sf_widgets
