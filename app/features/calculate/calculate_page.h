#pragma once

#include "price_calculator.h"

#include <QWidget>

class CalculateLogic;
class CalculationRecord;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Selling-price calculator: cost, coupon and margins in, three suggested prices out, beside the kept history.
class CalculatePage : public QWidget {
    Q_OBJECT
public:
    explicit CalculatePage(CalculateLogic* logic, QWidget* parent = nullptr);

    // 0 = won ("원화 (KRW)"), 1 = yuan ("위안화 (CNY)").
    int selectedTab() const { return m_selectedTab; }
    void selectTab(int index);

private:
    // The inputs of one tab; each tab keeps its own so switching loses nothing.
    struct TabFields {
        QWidget* box = nullptr;
        QLineEdit* cost = nullptr;
        QLineEdit* rate = nullptr;      // yuan tab only
        QLineEdit* converted = nullptr; // yuan tab only, read-only
        QLineEdit* coupon = nullptr;
        QLineEdit* target = nullptr;
        QLineEdit* extra = nullptr;
    };
    struct PriceCard {
        QLabel* price = nullptr;
        QLabel* subtitle = nullptr;
        QLabel* margin = nullptr;
    };

    QWidget* buildTabBar();
    QWidget* buildCalculatorCard();
    QWidget* buildHistoryPanel();
    TabFields buildFields(bool yuan, QWidget* parent);
    QLineEdit* addField(QLayout* row, const QString& label, const QString& objectName, const QString& text,
                        QWidget* parent);
    PriceCard addPriceCard(QLayout* row, const QString& key, const QString& title, bool best,
                           QWidget* parent);
    QWidget* buildHistoryEntry(const CalculationRecord& record, int index);

    void updateTabButtons();
    void recompute();
    void recordResult();
    void rebuildHistory();

    CalculateLogic* m_logic;
    int m_selectedTab = 0;
    QPushButton* m_tabButtons[2] = {};
    TabFields m_fields[2];
    PriceCard m_min;
    PriceCard m_recommended;
    PriceCard m_extra;
    QLabel* m_summary = nullptr;
    QLabel* m_netReceipt = nullptr;
    QPushButton* m_recordButton = nullptr;
    QVBoxLayout* m_historyList = nullptr;

    // The figures on screen, kept so that recording takes exactly what the user sees.
    price_calculator::Quote m_quote;
    double m_inputCost = 0;
    double m_exchangeRate = 1;
};
