#pragma once

#include "core/model/product_model.h"

#include <QFrame>
#include <QList>

class NetworkImage;
class PlatformBadge;
class ProductLogic;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

// One product of the products page: number, date, image, marketplaces, name and price editing,
// and, opened, its options and marketplace registrations.
// The page reuses its cards as the seller pages and filters: the collapsed part is built once and
// updated in place, and only an opened card builds its details.
class ProductCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int animationMs = 200;
    // The most of a name a card keeps, measures and lays out: far beyond what two lines of the widest card
    // show, so a longer one (only a broken backend sends it) costs no more than that.
    static constexpr qsizetype nameMeasuredChars = 2048;

    ProductCard(const Product& product, ProductLogic* logic, int number, QWidget* parent = nullptr);

    // The same product, perhaps changed: what the seller opened or is typing stays.
    void setProduct(const Product& product, int number);
    // Another product takes the card over and starts closed, with nothing being edited.
    void assign(const Product& product, int number);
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
    void buildFrame();
    void syncTick(bool linking, bool selectable);
    void syncBadges();
    void syncNameEditor();
    void syncPriceEditor();
    void syncDetails();
    void animateDetails(bool open);
    QString detailsSignature() const;
    QWidget* buildDetails();
    QWidget* buildRegistrations(QWidget* parent);

    Product m_product;
    ProductLogic* m_logic;
    int m_number;
    bool m_isExpanded = false;
    bool m_isEditingName = false;
    bool m_isEditingPrice = false;
    QString m_nameText;
    QString m_priceText;
    bool m_readRequested = false;

    QVBoxLayout* m_outer = nullptr;
    QHBoxLayout* m_topRow = nullptr;
    QWidget* m_dimmed = nullptr;
    QCheckBox* m_tick = nullptr;
    QLabel* m_numberLabel = nullptr;
    QList<QLabel*> m_dateLabels;
    NetworkImage* m_image = nullptr;
    QHBoxLayout* m_badgeRow = nullptr;
    QLabel* m_noMarkets = nullptr;
    QList<PlatformBadge*> m_badges;
    QHBoxLayout* m_nameRow = nullptr;
    QLabel* m_nameLabel = nullptr;
    QToolButton* m_editName = nullptr;
    QList<QWidget*> m_nameEditor;
    QHBoxLayout* m_infoRow = nullptr;
    QLabel* m_optionCount = nullptr;
    QLabel* m_priceLabel = nullptr;
    QToolButton* m_editPrice = nullptr;
    QList<QWidget*> m_priceEditor;
    QToolButton* m_arrow = nullptr;
    QVariantAnimation* m_arrowTurn = nullptr;
    // Opened part: a holder whose height is animated, and the content rebuilt when what it shows changes.
    QWidget* m_detailsHolder = nullptr;
    QWidget* m_details = nullptr;
    QString m_detailsSignature;
    QVariantAnimation* m_detailsSlide = nullptr;
};
