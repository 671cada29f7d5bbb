#include "wholesale_order_logic.h"

#include "purchase_order_sheet.h"

#include "core/global/save_place.h"
#include "core/global/worker.h"
#include "core/xlsx/xlsx_writer.h"
#include "features/order/product_order_logic.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>

#include <stdexcept>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot open " + path + ": " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
}

} // namespace

WholesaleOrderLogic::WholesaleOrderLogic(QObject* parent)
    : Observable(parent)
    , m_clock([] { return QDateTime::currentDateTime(); }) {}

ProductOrderLogic* WholesaleOrderLogic::productOrderLogic() const {
    return m_productOrderLogic.data();
}

void WholesaleOrderLogic::setProductOrderLogic(ProductOrderLogic* productOrderLogic) {
    m_productOrderLogic = productOrderLogic;
}

void WholesaleOrderLogic::generateOrder(QList<StockItem> items, ProductOrderLogic* productOrderLogic) {
    m_items = std::move(items);
    m_productOrderLogic = productOrderLogic;
    notify();
}

void WholesaleOrderLogic::addManualOrderItem(StockItem item) {
    addManualOrderItems({std::move(item)});
}

void WholesaleOrderLogic::addManualOrderItems(QList<StockItem> items) {
    if (items.isEmpty())
        return;
    QHash<qint64, qsizetype> lineOf;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        lineOf.insert(m_items[i].optionId, i);
    for (StockItem& item : items) {
        const auto at = lineOf.constFind(item.optionId);
        if (at != lineOf.constEnd()) {
            m_items[*at].quantity += item.quantity;
        } else {
            lineOf.insert(item.optionId, m_items.size());
            m_items.append(std::move(item));
        }
    }
    notify();
}

void WholesaleOrderLogic::clearAllItems() {
    m_items.clear();
    notify();
}

QCoro::Task<> WholesaleOrderLogic::completeOrder(QObject* context, QList<StockItem> selectedItems) {
    QPointer<ProductOrderLogic> orders = m_productOrderLogic;
    if (!orders || selectedItems.isEmpty() || m_completing)
        co_return;
    BusyScope busy(m_completing, this);
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(context);
    QPointer<WholesaleOrderLogic> self(this);
    feedback->busy(true, QStringLiteral("완료 처리 중..."));

    QJsonArray entries;
    for (const StockItem& copy : selectedItems)
        entries.append(QJsonObject{{QStringLiteral("optionId"), copy.optionId},
                                   {QStringLiteral("quantity"), copy.quantity}});
    // The booking counts whenever the service took it, even if the page went meanwhile: otherwise the
    // list would keep quantities already on backorder and they would be ordered twice.
    const WriteOutcome outcome = co_await orders->addBackorderItems(context, entries);
    feedback->busy(false);
    if (!self)
        co_return;
    if (outcome == WriteOutcome::unknown) {
        // The list stays: the same ticks sent again carry the same key, so the service books them once.
        if (orders)
            co_await orders->loadStockData();
        if (feedback->isShown())
            feedback->warning(unknownOutcomeText());
        co_return;
    }
    if (outcome != WriteOutcome::done) {
        if (feedback->isShown())
            feedback->error(QStringLiteral("항목 처리에 실패했습니다."));
        co_return;
    }
    for (const StockItem& copy : selectedItems) {
        for (StockItem& line : m_items) {
            if (line.optionId == copy.optionId) {
                line.quantity -= copy.quantity;
                break;
            }
        }
    }
    m_items.removeIf([](const StockItem& line) { return line.quantity < 1; });
    if (orders)
        co_await orders->loadStockData();
    if (!self)
        co_return;
    notify();
    if (feedback->isShown())
        feedback->success(QStringLiteral("모든 항목이 완료 처리되었습니다."));
}

QCoro::Task<> WholesaleOrderLogic::excelOrder(QObject* context, QList<StockItem> selectedItems) {
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(context);
    if (selectedItems.isEmpty()) {
        if (feedback->isShown())
            feedback->warning(QStringLiteral("선택된 발주 항목이 없습니다."));
        co_return;
    }
    QPointer<WholesaleOrderLogic> self(this);
    const SaveDialog dialog = m_saveDialog;
    const Clock clock = m_clock;
    try {
        const QDateTime titleTime = clock();
        const QByteArray bytes = co_await onWorker([selectedItems, titleTime] {
            try {
                return purchase_order::build(selectedItems, titleTime).encode();
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("엑셀 데이터 인코딩에 실패했습니다. (") + e.what() +
                                         ")");
            }
        });
        if (bytes.isEmpty())
            throw std::runtime_error("엑셀 데이터 인코딩에 실패했습니다.");
        const QString name = purchase_order::fileName(clock());
        const QString title = QStringLiteral("발주서 엑셀 저장");
        const QString filter = QStringLiteral("Excel (*.xlsx)");
        const QString path = dialog ? dialog(context, title, suggestedSavePath(name), filter)
                                    : feedback->askSavePath(title, suggestedSavePath(name), filter);
        if (path.isEmpty())
            co_return;
        co_await onWorker([path, bytes] {
            writeFile(path, bytes);
            return true;
        });
        if (feedback->isShown())
            feedback->success(QStringLiteral("발주서가 ") + savedFolderName(path) +
                                  QStringLiteral("에 성공적으로 저장되었습니다."),
                              2000);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("❌ 엑셀 저장 에러: ") + QString::fromUtf8(e.what());
        if (feedback->isShown())
            feedback->error(QStringLiteral("엑셀 파일을 저장하는 중 오류가 발생했습니다."));
    }
}
