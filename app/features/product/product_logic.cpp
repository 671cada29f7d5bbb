/*
 * Reads the product catalogue, keeps it in memory, derives the filtered list and the shown page
 * from it, and sends links, unlinks, renames and price changes to the service. A read is parsed on
 * a worker and replaces m_products, after which _updateCache() rebuilds m_filtered and m_paged;
 * filter and page changes reach the same rebuild through refresh(), which also calls notify().
 * Renames and price changes show in the model before the service answers and are put back on
 * failure, while links and unlinks wait for the answer and then reload. The coroutines hold a
 * QPointer to the model and stop after a wait if it is gone.
 */
#include "product_logic.h"

#include "core/global/auth_service.h"
#include "core/global/market.h"
#include "core/global/worker.h"
#include "core/model/json_error.h"
#include "features/order/order_logic.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {
const QString kProductPath = QStringLiteral("/service/product");
const QString kProductReloadPath = QStringLiteral("/service/product/reload");
const QString kLinkPath = QStringLiteral("/service/product/link");
const QString kUnlinkPath = QStringLiteral("/service/product/unlink");
const QString kNamePath = QStringLiteral("/service/product/change-name");
const QString kPricePath = QStringLiteral("/service/product/change-price");
const QString kData = QStringLiteral("data");
const QString kReadFailedStatus = QStringLiteral("상품 조회 실패. 상태 코드: ");
const QString kBadShape = QStringLiteral("올바르지 않은 데이터 형식입니다.");
const QString kReadError = QStringLiteral("상품 조회/갱신 API 타임아웃 또는 에러: ");

QJsonObject linkBody(const QList<qint64>& ids) {
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    return QJsonObject{{QStringLiteral("productIds"), array}};
}

QJsonObject unlinkBody(qint64 id, const QString& platform) {
    return QJsonObject{{QStringLiteral("productId"), id}, {QStringLiteral("platform"), platform}};
}

QJsonObject nameBody(qint64 id, const QString& name) {
    return QJsonObject{{QStringLiteral("productId"), id}, {QStringLiteral("productName"), name}};
}

QJsonObject priceBody(qint64 id, double price) {
    return QJsonObject{{QStringLiteral("productId"), id}, {QStringLiteral("productPrice"), price}};
}

// Id 42 gives /service/product/42/stat.
QString statPath(qint64 id) {
    return QStringLiteral("/service/product/%1/stat").arg(id);
}

// The exception text is filled in last, so a marker such as %1 inside it stays plain text.
QString registrationError(qint64 id, const char* what) {
    return QStringLiteral("플랫폼 등록 정보 로딩 실패 (%1): %2").arg(id).arg(QString::fromUtf8(what));
}

// Accepts a bare array or an object whose "data" is an array. Another shape sets badShape and
// returns an empty list, whereas a single element that is not an object throws, so one bad element
// rejects the whole catalogue rather than dropping a product unnoticed.
QList<Product> parseCatalogue(const QJsonValue& body, bool& badShape) {
    QJsonArray list;
    badShape = false;
    if (body.isArray()) {
        list = body.toArray();
    } else if (body.isObject() && body.toObject().value(kData).isArray()) {
        list = body.toObject().value(kData).toArray();
    } else {
        badShape = true;
        return {};
    }
    QList<Product> products;
    products.reserve(list.size());
    for (const QJsonValue& item : list) {
        if (!item.isObject())
            throw JsonError("a catalogue element is not an object");
        products << Product::fromJson(item.toObject());
    }
    // Latest regDate first; the stable sort keeps products with equal dates in the order the
    // service sent them, so they don't swap places between reloads.
    std::stable_sort(products.begin(), products.end(),
                     [](const Product& a, const Product& b) { return a.regDate > b.regDate; });
    return products;
}

// Looser than parseCatalogue(): a missing or null "data", or a body that is neither array nor
// object, counts as no registrations. Only a "data" of another type or an element that is not an
// object throws.
QList<PlatformRegistration> parseRegistrations(const QJsonValue& body) {
    QJsonArray list;
    if (body.isArray()) {
        list = body.toArray();
    } else if (body.isObject()) {
        const QJsonValue data = body.toObject().value(kData);
        if (!data.isUndefined() && !data.isNull() && !data.isArray())
            throw JsonError("\"data\" is not a list");
        // toArray() turns the undefined or null value let through above into an empty array.
        list = data.toArray();
    }
    QList<PlatformRegistration> out;
    for (const QJsonValue& item : list) {
        if (!item.isObject())
            throw JsonError("a registration is not an object");
        out << PlatformRegistration::fromJson(item.toObject());
    }
    return out;
}
} // namespace

ProductLogic::ProductLogic(QObject* parent)
    : Observable(parent) {}

void ProductLogic::setOrderLogic(OrderLogic* orders) {
    m_orders = orders;
}

QCoro::Task<> ProductLogic::loadData() {
    return _fetchData(kProductPath);
}

QCoro::Task<> ProductLogic::loadDataReload() {
    return _fetchData(kProductReloadPath);
}

namespace {
// What the worker hands back to _fetchData(). The products may replace the catalogue only when
// neither flag is set, because with a flag set the list is empty for lack of data, not because the
// seller has no products.
struct CatalogueRead {
    bool empty = false;
    bool badShape = false;
    QList<Product> products;
};

// Runs on a worker: a large seller's catalogue is over a megabyte of JSON.
CatalogueRead readCatalogue(const QByteArray& bytes) {
    CatalogueRead read;
    const QJsonValue body = decodeBody(bytes);
    // Kept apart from badShape because parseCatalogue() would report a null body as a wrong shape,
    // while _fetchData() logs it together with the status code.
    read.empty = body.isNull() || body.isUndefined();
    if (!read.empty)
        read.products = parseCatalogue(body, read.badShape);
    return read;
}
} // namespace

// Shared by both loads, which differ only in the path. The path is taken by value so that the
// coroutine owns it across the wait. A bad status, an empty body, a wrong shape or an exception is
// only logged, and the previous catalogue stays on show.
QCoro::Task<> ProductLogic::_fetchData(QString path) {
    QPointer<ProductLogic> self(this);
    try {
        // A large seller's catalogue takes a while to assemble.
        auto response = co_await getOnWorker(AuthService::instance().client(), path, readCatalogue,
                                             RequestOptions{10000, 180000});
        // The model may be destroyed during the wait, so self is checked before any member is
        // touched, here and in the catch block.
        if (!self)
            co_return;
        if (response.status != 200 || response.value.empty) {
            qDebug().noquote() << kReadFailedStatus + QString::number(response.status);
        } else if (response.value.badShape) {
            qDebug().noquote() << kBadShape;
        } else {
            // The filtered and paged lists hold copies of products, so they must be rebuilt as
            // soon as the catalogue is replaced.
            m_products = std::move(response.value.products);
            _updateCache();
        }
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qDebug().noquote() << kReadError + QString::fromUtf8(error.what());
    }
    // Reached after a failed read as well as a good one.
    notify();
}

void ProductLogic::clampPage() {
    // A reload can leave the page past the end: show the last page, so number and slice agree.
    const int pages = pageCount();
    // With 15 filtered products there are 2 pages, so page 3 becomes 2. When nothing matches,
    // pageCount() is 0 and the page number is left alone, since it must not fall to 0.
    if (pages > 0 && m_currentPage > pages)
        m_currentPage = pages;
    if (m_currentPage < 1)
        m_currentPage = 1;
}

// Rebuilds m_filtered from m_products, then m_paged from m_filtered. The order matters:
// clampPage() counts pages from m_filtered, and the slice needs the clamped page. It does not call
// notify(); refresh() and _fetchData() do that.
void ProductLogic::_updateCache() {
    const QString query = m_searchQuery.toLower();
    m_filtered.clear();
    for (const Product& p : std::as_const(m_products)) {
        if (!query.isEmpty() && !p.name.toLower().contains(query))
            continue;
        if (m_singleLinkOnly && p.platforms.size() != 1)
            continue;
        // A product on no marketplace passes whatever is ticked, as no platform filter could ever
        // bring it back. Otherwise one ticked marketplace is enough.
        const bool onSelected =
            p.platforms.isEmpty() ||
            std::any_of(p.platforms.cbegin(), p.platforms.cend(),
                        [this](const MarketType* m) { return m_selectedPlatforms.contains(m->key); });
        if (onSelected)
            m_filtered << p;
    }
    clampPage();
    m_paged.clear();
    if (!m_filtered.isEmpty()) {
        // Page 3 of 25 products runs from 20 to min(30, 25) = 25, so mid(20, 5) takes the last
        // five.
        const qsizetype from = qsizetype(m_currentPage - 1) * pageSize;
        const qsizetype to = std::min<qsizetype>(qsizetype(m_currentPage) * pageSize, m_filtered.size());
        m_paged = m_filtered.mid(from, to - from);
    }
}

void ProductLogic::refresh() {
    _updateCache();
    notify();
}

// Marks the id as loading and notifies before the request, then stores the result and notifies
// again. A bad status, a null body or an exception stores an empty list, so hasRegistrations()
// turns true after a failure too and the id no longer counts as loading.
QCoro::Task<> ProductLogic::fetchPlatformRegistrations(qint64 productId) {
    QPointer<ProductLogic> self(this);
    m_loadingRegistrations.insert(productId);
    notify();
    QList<PlatformRegistration> result;
    try {
        const ApiResponse response = co_await AuthService::instance().client().get(statPath(productId));
        if (!self)
            co_return;
        if (response.status == 200 && !response.body.isNull() && !response.body.isUndefined())
            result = parseRegistrations(response.body);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qDebug().noquote() << registrationError(productId, error.what());
        result.clear();
    }
    // Both changes come before notify(), so a listener never finds the id neither loading nor
    // loaded.
    m_registrations.insert(productId, result);
    m_loadingRegistrations.remove(productId);
    notify();
}

QList<PlatformRegistration> ProductLogic::getPlatformRegistrations(qint64 productId) const {
    return m_registrations.value(productId);
}

// A new search starts at page 1, because the old page number refers to a different result list.
// The two filter toggles below do the same.
void ProductLogic::search(const QString& text) {
    m_searchQuery = text;
    m_currentPage = 1;
    refresh();
}

void ProductLogic::clearSearch() {
    search(QString());
}

void ProductLogic::togglePlatformFilter(const QString& key) {
    // remove() returns false when the key was not in the set, and only then is it inserted; one
    // call thus flips the filter.
    if (!m_selectedPlatforms.remove(key))
        m_selectedPlatforms.insert(key);
    m_currentPage = 1;
    refresh();
}

void ProductLogic::toggleSingleLinkOnly(bool value) {
    m_singleLinkOnly = value;
    m_currentPage = 1;
    refresh();
}

void ProductLogic::goToFirstPage() {
    // On the first page nothing changes, so no rebuild or notification is triggered; the other
    // page moves also stay silent at their limits.
    if (m_currentPage > 1) {
        m_currentPage = 1;
        refresh();
    }
}

void ProductLogic::previousPage() {
    if (m_currentPage > 1) {
        --m_currentPage;
        refresh();
    }
}

void ProductLogic::nextPage() {
    // With no matches pageCount() is 0, so the test fails and the page stays put.
    if (m_currentPage < pageCount()) {
        ++m_currentPage;
        refresh();
    }
}

void ProductLogic::goToLastPage() {
    if (m_currentPage < pageCount()) {
        m_currentPage = pageCount();
        refresh();
    }
}

void ProductLogic::toggleConnectionMode() {
    m_connectionMode = !m_connectionMode;
    // The selection only has meaning in connection mode, so leaving the mode drops it.
    if (!m_connectionMode)
        m_selected.clear();
    notify();
}

// Joins the marketplaces listed on the product with those from its registrations, if these have
// been read. A key may appear twice, which does no harm as callers only test for membership.
QStringList ProductLogic::marketsOf(const Product& product) const {
    QStringList markets;
    for (const MarketType* m : product.platforms)
        markets << m->key;
    for (const PlatformRegistration& r : m_registrations.value(product.id))
        markets << r.platform;
    return markets;
}

int ProductLogic::indexOf(qint64 id) const {
    for (int i = 0; i < m_products.size(); ++i)
        if (m_products[i].id == id)
            return i;
    return -1;
}

// Products can be linked only if no two share a marketplace. With a "naver" product selected, one
// on "naver" and "ably" is refused, while one on "ably" alone is accepted. A product already
// selected stays selectable so that it can be unticked.
bool ProductLogic::isProductSelectable(const Product& product) const {
    if (m_selected.isEmpty() || m_selected.contains(product.id))
        return true;
    const QStringList mine = marketsOf(product);
    for (qint64 id : m_selected) {
        const int at = indexOf(id);
        // An id that a reload removed from the catalogue has no marketplaces to compare, so it
        // blocks nothing.
        if (at < 0)
            continue;
        const QStringList theirs = marketsOf(m_products[at]);
        for (const QString& m : mine)
            if (theirs.contains(m))
                return false;
    }
    return true;
}

// A product that clashes with the selection is left out without a message.
void ProductLogic::toggleProductSelection(const Product& product) {
    if (m_selected.contains(product.id))
        m_selected.removeAll(product.id);
    else if (isProductSelectable(product))
        m_selected << product.id;
    notify();
}

// Does nothing with fewer than two selected products. On failure the selection and mode stay, so
// the seller can try again.
QCoro::Task<> ProductLogic::linkProducts(QObject* context) {
    if (m_selected.size() < 2)
        co_return;
    QPointer<ProductLogic> self(this);
    co_await runWrite(
        context, this, m_linking, {kLinkPath, linkBody(m_selected)},
        {QStringLiteral("상품 연결 완료"), UserFeedback::defaultMs, QStringLiteral("상품 연결 실패"), false},
        // runWrite keeps it and the result alive until it ends.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines,cppcoreguidelines-avoid-reference-coroutine-parameters)
        [self](const WriteResult& result) -> QCoro::Task<> {
            if (!self || result.outcome == WriteOutcome::failed)
                co_return;
            // Only a confirmed link ends connection mode. An unknown outcome keeps the selection
            // but still goes on to the reload below.
            if (result.outcome == WriteOutcome::done) {
                self->m_selected.clear();
                self->m_connectionMode = false;
            }
            // Linking changes which registrations belong to which product, so the stored ones are
            // dropped before the reload.
            self->m_registrations.clear();
            co_await self->loadDataReload();
        });
}

// Only the id is taken from product, before the coroutine starts, so the caller's object need not
// outlive the call. The price edit does likewise.
QCoro::Task<> ProductLogic::editProductName(QObject* context, const Product& product, QString newName) {
    return editField(context, product.id, Field::name, std::move(newName), 0);
}

QCoro::Task<> ProductLogic::editProductPrice(QObject* context, const Product& product, double newPrice) {
    return editField(context, product.id, Field::price, QString(), newPrice);
}

// Shows the new value at once, then sends it. An id missing from the catalogue, or an edit of the
// same field still under way, ends the call with nothing changed or sent.
QCoro::Task<> ProductLogic::editField(QObject* context, qint64 productId, Field field, QString name,
                                      double price) {
    const int at = indexOf(productId);
    WriteOperation& operation = field == Field::name ? m_nameEdit : m_priceEdit;
    if (at < 0 || operation.busy)
        co_return;
    // Built from the catalogue's own entry, not the caller's copy, and before that entry is
    // overwritten, so plan.previous holds the old value.
    const EditPlan plan = planEdit(m_products[at], field, name, price);
    QPointer<ProductLogic> self(this);
    m_products[at] = plan.optimistic;
    refresh();
    co_await runWrite(
        context, this, operation, {plan.path, plan.body},
        // A request that failed outright puts the old value back without a word.
        {plan.doneText, UserFeedback::defaultMs, plan.failedText, false, false, QString()},
        // runWrite keeps it and the result alive until it ends.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines,cppcoreguidelines-avoid-reference-coroutine-parameters)
        [self, plan](const WriteResult& result) -> QCoro::Task<> {
            if (!self)
                co_return;
            if (result.outcome == WriteOutcome::failed)
                self->restoreProduct(plan.previous); // the model holds what the service holds
            else if (result.outcome == WriteOutcome::unknown)
                co_await self->loadDataReload(); // which of the two it holds, only it can say
            else if (self->m_orders)
                co_await self->m_orders->loadDataReload();
        });
}

// Both copies start from the current product and only the edited field of optimistic differs. It
// touches no state of the model.
ProductLogic::EditPlan ProductLogic::planEdit(const Product& current, Field field, const QString& name,
                                              double price) {
    EditPlan plan;
    plan.previous = current;
    plan.optimistic = current;
    if (field == Field::name) {
        plan.optimistic.name = name;
        plan.path = kNamePath;
        plan.body = nameBody(current.id, name);
        plan.doneText = QStringLiteral("이름 변경 완료");
        plan.failedText = QStringLiteral("이름 변경 실패");
    } else {
        plan.optimistic.price = price;
        plan.path = kPricePath;
        plan.body = priceBody(current.id, price);
        plan.doneText = QStringLiteral("가격 변경 완료");
        plan.failedText = QStringLiteral("가격 변경 실패");
    }
    return plan;
}

// A refused or failed edit puts the old value back, also when the card that asked is gone:
// the model must hold what the backend holds.
void ProductLogic::restoreProduct(const Product& previous) {
    // Looked up again by id, because a reload during the write may have moved the product or
    // removed it; if it is gone there is nothing to restore.
    const int at = indexOf(previous.id);
    if (at >= 0) {
        m_products[at] = previous;
        refresh();
    }
}

// Nothing changes locally until the service answers. Unless the write failed, stored registrations
// are dropped and the catalogue is read again, also when the outcome is unknown.
QCoro::Task<> ProductLogic::unlinkPlatform(QObject* context, qint64 productId, QString platform) {
    QPointer<ProductLogic> self(this);
    co_await runWrite(
        context, this, m_unlinking, {kUnlinkPath, unlinkBody(productId, platform)},
        {QStringLiteral("링크 해제 완료"), UserFeedback::defaultMs, QStringLiteral("링크 해제 실패"), false},
        // runWrite keeps it and the result alive until it ends.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines,cppcoreguidelines-avoid-reference-coroutine-parameters)
        [self](const WriteResult& result) -> QCoro::Task<> {
            if (!self || result.outcome == WriteOutcome::failed)
                co_return;
            self->m_registrations.clear();
            co_await self->loadDataReload();
        });
}

void ProductLogic::editProduct(const Product& product) {
    qDebug().noquote() << QStringLiteral("Editing product: ") + product.name;
}
