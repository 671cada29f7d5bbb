#pragma once

#include "core/model/product_model.h"

#include <QFrame>

class ProductLogic;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// One product of the products page: number, date, image, marketplaces, name and price editing,
// and, opened, its options and marketplace registrations.
class ProductCard : public QFrame {
    Q_OBJECT
public:
    ProductCard(const Product& product, ProductLogic* logic, int number, QWidget* parent = nullptr);

    // Called by the page on every rebuild; redraws only when something the card shows changed.
    void setProduct(const Product& product, int number);
    void refresh();

    const Product& product() const { return m_product; }
    bool isExpanded() const { return m_isExpanded; }
    bool isEditingName() const { return m_isEditingName; }
    bool isEditingPrice() const { return m_isEditingPrice; }
    QString nameFieldText() const { return m_nameText; }

    void _toggleExpand();
    void _startEditingName();
    void _saveName();
    void _cancelEditingName();
    void _startEditingPrice();
    void _savePrice();
    void _cancelEditingPrice();

    static QString formatWon(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString signature() const;
    void build();
    QWidget* buildRegistrations();

    Product m_product;
    ProductLogic* m_logic;
    int m_number;
    bool m_isExpanded = false;
    bool m_isEditingName = false;
    bool m_isEditingPrice = false;
    QString m_nameText;
    QString m_priceText;
    QString m_builtSignature;
    bool m_readRequested = false;
    QWidget* m_content = nullptr;
};
