/*
 * Declares a two-step picker that hands its result to a callback instead of returning it, with
 * accessors for its inner widgets.
 */
#pragma once

#include <QDate>
#include <QFrame>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

// Year, then month: the dialog behind the calendar's month label. Picks the first day of a month.
class MonthPicker : public QFrame {
    Q_OBJECT
public:
    MonthPicker(QDate focused, std::function<void(QDate)> onPicked, QWidget* parent = nullptr);

    bool isYearMode() const;
    QString titleText() const;
    QListWidget* yearList() const { return m_years; }
    // Takes 1 to 12, since January sits at index 0; a month outside that range gives null.
    QPushButton* monthButton(int month) const { return m_months.value(month - 1); }
    QPushButton* bottomButton() const { return m_bottom; }

    void pickYear(int year);

private:
    void showYears();
    void finish(const QDate& month);

    QDate m_focused;
    std::function<void(QDate)> m_onPicked;
    // Stays 0 until pickYear() runs, which also brings up the month buttons that read it.
    int m_year = 0;
    QLabel* m_title;
    QStackedWidget* m_stack;
    QListWidget* m_years;
    QList<QPushButton*> m_months;
    QPushButton* m_bottom;
};
