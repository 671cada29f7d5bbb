/*
 * Declares the product page widget, a view over ProductLogic that redraws itself through its
 * private rebuild methods. The accessors expose its inner widgets for reading, and the page keeps
 * ownership of them.
 */
#pragma once

#include <QPointer>
#include <QWidget>

class ProductCard;
class ProductLogic;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QGridLayout;
class SettingLogic;

// "상품": search, marketplace filters, the product cards ten at a time, paging and linking.
class ProductPage : public QWidget {
    Q_OBJECT
public:
    ProductPage(ProductLogic* logic, SettingLogic* settings, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QLabel* pageLabel() const { return m_pageLabel; }
    // The cards on screen, top to bottom.
    const QList<ProductCard*>& cards() const { return m_cards; }
    QList<QToolButton*> pagerButtons() const { return m_pager; }
    QPushButton* connectionButton() const { return m_connection; }
    QPushButton* linkButton() const { return m_link; }
    QStringList visibleChips() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildChips();

    ProductLogic* m_logic;
    // Becomes null by itself if the settings object is destroyed, and null is a handled state in
    // rebuildChips.
    QPointer<SettingLogic> m_settings;
    QLineEdit* m_search;
    QGridLayout* m_chips;
    QWidget* m_chipBox;
    // Keys and on/off marks of the chips now built; rebuildChips compares against it.
    QString m_chipState;
    QWidget* m_singleLink;
    QWidget* m_listHolder;
    QVBoxLayout* m_list;
    QLabel* m_empty;
    QList<ProductCard*> m_cards; // in the order shown
    // Hidden cards outside the layout, waiting for reuse; none is also in m_cards.
    QList<ProductCard*> m_spareCards;
    QLabel* m_pageLabel;
    QList<QToolButton*> m_pager;
    QPushButton* m_connection;
    QPushButton* m_link;
    QPushButton* m_register;
};
