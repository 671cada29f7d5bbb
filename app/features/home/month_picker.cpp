/*
 * Lets the user choose a year from a list and then a month from a grid, both held in one stacked
 * widget. The year list is stack page 0 and the grid is page 1; picking a year stores it in m_year
 * and flips to the grid, and picking a month reports the first day of that month and closes the
 * dialog. The bottom button cancels on the year list and goes back on the grid, so its text and
 * the title change with each flip.
 */
#include "month_picker.h"

#include "core/ui/theme.h"
#include "home_modal.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Both ends are included, so the list has eleven rows. A focused year outside the range gets no
// highlighted row.
constexpr int kFirstYear = 2020;
constexpr int kLastYear = 2030;
} // namespace

MonthPicker::MonthPicker(QDate focused, std::function<void(QDate)> onPicked, QWidget* parent)
    : QFrame(parent)
    , m_focused(focused)
    , m_onPicked(std::move(onPicked))
    , m_title(new QLabel(this))
    , m_stack(new QStackedWidget(this))
    , m_years(new QListWidget(this))
    , m_bottom(new QPushButton(this)) {
    setObjectName(QStringLiteral("monthPicker"));
    setFixedSize(300, 420);
    setStyleSheet(QStringLiteral("#monthPicker { background: white; border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_title->setObjectName(QStringLiteral("monthPickerTitle"));
    m_title->setFont(theme::font(14, true));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFixedHeight(52);
    layout->addWidget(m_title);

    m_years->setFrameShape(QFrame::NoFrame);
    m_years->setFont(theme::font(13));
    for (int year = kFirstYear; year <= kLastYear; ++year) {
        auto* item = new QListWidgetItem(QString::number(year), m_years);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(0, 40));
        if (year == focused.year()) {
            QFont bold = theme::font(13, true);
            item->setFont(bold);
            item->setForeground(theme::primary);
            // Making the focused year the current row is what lets showYears() scroll to it.
            m_years->setCurrentItem(item);
        }
    }
    connect(m_years, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pickYear(item->text().toInt()); });
    // Must be added before the month grid, because pickYear() selects the grid by index 1.
    m_stack->addWidget(m_years);

    auto* monthsPage = new QWidget(m_stack);
    auto* grid = new QGridLayout(monthsPage);
    grid->setContentsMargins(16, 8, 16, 8);
    grid->setSpacing(8);
    for (int month = 1; month <= 12; ++month) {
        auto* button = new QPushButton(QStringLiteral("%1월").arg(month), monthsPage);
        button->setObjectName(QStringLiteral("month%1").arg(month));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(56);
        button->setFont(theme::font(12, true));
        // m_year is read when the button is clicked, not when it is built, so the same twelve
        // buttons serve whichever year was picked last.
        connect(button, &QPushButton::clicked, this, [this, month] { finish(QDate(m_year, month, 1)); });
        // Three months to a row: month 8 gives row 7 / 3 = 2 and column 7 % 3 = 1.
        grid->addWidget(button, (month - 1) / 3, (month - 1) % 3);
        m_months.append(button);
    }
    m_stack->addWidget(monthsPage);
    layout->addWidget(m_stack, 1);

    m_bottom->setObjectName(QStringLiteral("monthPickerBottom"));
    m_bottom->setFlat(true);
    m_bottom->setCursor(Qt::PointingHandCursor);
    m_bottom->setFixedHeight(48);
    m_bottom->setFont(theme::font(12, true));
    m_bottom->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(theme::primary.name()));
    // The mode is checked at click time, so one connection covers both cancel and back.
    connect(m_bottom, &QPushButton::clicked, this, [this] {
        if (isYearMode())
            home_modal::close(this);
        else
            showYears();
    });
    layout->addWidget(m_bottom);
    showYears();
}

bool MonthPicker::isYearMode() const {
    return m_stack->currentWidget() == m_years;
}

QString MonthPicker::titleText() const {
    return m_title->text();
}

void MonthPicker::showYears() {
    m_stack->setCurrentWidget(m_years);
    m_title->setText(QStringLiteral("년도 선택"));
    m_bottom->setText(QStringLiteral("취소"));
    // There may be no current row when the focused year is not in the list; the list then stays
    // where it is.
    if (QListWidgetItem* current = m_years->currentItem())
        m_years->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

void MonthPicker::pickYear(int year) {
    m_year = year;
    m_stack->setCurrentIndex(1);
    m_title->setText(QStringLiteral("%1년").arg(year));
    m_bottom->setText(QStringLiteral("뒤로"));
}

// The callback runs before the dialog closes and may be empty, in which case the dialog just
// closes.
void MonthPicker::finish(const QDate& month) {
    if (m_onPicked)
        m_onPicked(month);
    home_modal::close(this);
}
