/*
 * Holds the catalogue in three stages, the full list, the filtered list and the current page, and
 * offers the actions that change them. Views read through the const getters; actions change a
 * member, rebuild the later stages where needed and call notify(). Reads and writes are
 * coroutines, and the edits of a name or price go through one shared private path.
 */
#pragma once

#include "core/global/observable.h"
#include "core/global/user_write.h"
#include "core/model/product_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

class OrderLogic;

// Model of the products page: the catalogue, its search, filters, paging and linking, and the edits
// made from a product card.
class ProductLogic : public Observable {
    Q_OBJECT
public:
    // Used for both pageCount() and the slice in _updateCache(), which must agree.
    static constexpr int pageSize = 10;

    explicit ProductLogic(QObject* parent = nullptr);

    // Orders are reloaded after a rename or price change so order screens show the new values.
    void setOrderLogic(OrderLogic* orders);

    const QList<Product>& products() const { return m_products; }
    // The references from these getters show lists that the next rebuild overwrites, so copy what
    // must last longer.
    const QList<Product>& filteredProducts() const { return m_filtered; }
    const QList<Product>& pagedProducts() const { return m_paged; }
    int currentPage() const { return m_currentPage; }
    // Rounds up: 25 products give 34 / 10 = 3 pages, and none give 9 / 10 = 0.
    int pageCount() const { return int((m_filtered.size() + pageSize - 1) / pageSize); }
    QString searchQuery() const { return m_searchQuery; }
    bool showSingleLinkOnly() const { return m_singleLinkOnly; }
    const QSet<QString>& selectedPlatforms() const { return m_selectedPlatforms; }
    bool isConnectionMode() const { return m_connectionMode; }
    const QList<qint64>& selectedProductIds() const { return m_selected; }
    bool canConnect() const { return m_selected.size() >= 2; }
    // True once a read has ended, even if it failed and left an empty list.
    bool hasRegistrations(qint64 productId) const { return m_registrations.contains(productId); }

    QCoro::Task<> loadData();
    QCoro::Task<> loadDataReload();
    QCoro::Task<> _fetchData(QString path);
    void _updateCache();

    QCoro::Task<> fetchPlatformRegistrations(qint64 productId);
    QList<PlatformRegistration> getPlatformRegistrations(qint64 productId) const;
    bool isLoadingRegistrations(qint64 productId) const { return m_loadingRegistrations.contains(productId); }

    void search(const QString& text);
    void clearSearch();
    void togglePlatformFilter(const QString& key);
    void toggleSingleLinkOnly(bool value);
    void goToFirstPage();
    void previousPage();
    void nextPage();
    void goToLastPage();
    void toggleConnectionMode();
    bool isProductSelectable(const Product& product) const;
    void toggleProductSelection(const Product& product);
    QCoro::Task<> linkProducts(QObject* context);

    QCoro::Task<> editProductName(QObject* context, const Product& product, QString newName);
    QCoro::Task<> editProductPrice(QObject* context, const Product& product, double newPrice);
    QCoro::Task<> unlinkPlatform(QObject* context, qint64 productId, QString platform);
    void editProduct(const Product& product);

private:
    enum class Field { name, price };
    // All that one edit needs: the product before and after, the request and the two messages. It
    // is copied into the completion handler, so it outlasts the wait.
    struct EditPlan {
        Product previous;
        Product optimistic;
        QString path;
        QJsonObject body;
        QString doneText;
        QString failedText;
    };
    static EditPlan planEdit(const Product& current, Field field, const QString& name, double price);
    QCoro::Task<> editField(QObject* context, qint64 productId, Field field, QString name, double price);
    void refresh();
    void restoreProduct(const Product& previous);
    // One per kind of write, so a rename under way does not block a price change.
    WriteOperation m_linking, m_unlinking, m_nameEdit, m_priceEdit;
    void clampPage();
    QStringList marketsOf(const Product& product) const;
    int indexOf(qint64 id) const;

    // The source for the other two lists, sorted by regDate with the latest first.
    QList<Product> m_products;
    QList<Product> m_filtered;
    QList<Product> m_paged;
    int m_currentPage = 1;
    QString m_searchQuery;
    bool m_singleLinkOnly = false;
    // Keys compared with MarketType::key. With all of them unticked, only products on no
    // marketplace remain.
    QSet<QString> m_selectedPlatforms{QStringLiteral("naver"), QStringLiteral("zigzag"),
                                      QStringLiteral("ably"), QStringLiteral("cafe24")};
    // Filled per product on request and emptied as a whole after a link or unlink that did not
    // fail.
    QHash<qint64, QList<PlatformRegistration>> m_registrations;
    QSet<qint64> m_loadingRegistrations;
    bool m_connectionMode = false;
    // Ids rather than products, so the selection survives a reload; toggling keeps each id in it
    // once.
    QList<qint64> m_selected;
    // Becomes null by itself if the order model is destroyed, and is tested before use.
    QPointer<OrderLogic> m_orders;
};
