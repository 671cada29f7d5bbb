#include "sf_widgets.h"

#include "core/ui/theme.h"
#include "sale_figures.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sf_widgets {

QString won(double value) {
    return sale_figures::money(value) + QStringLiteral("원");
}
QWidget* loadFailure(QWidget* parent, std::function<void()> retry) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("loadFailure"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* message =
        label(QStringLiteral("데이터를 불러오지 못했습니다."), page, 14, true, theme::textSecondary);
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
