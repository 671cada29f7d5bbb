#pragma once

#include "core/global/observable.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// One change of an option's inventory or backorder count, as the service kept it.
struct StockChange {
    qint64 id = 0;
    bool backorder = false; // the backorder count, else the inventory
    qint64 before = 0;
    qint64 after = 0;
    QString reason; // "수동 수정", "입고", "배송완료", "도매 발주", "에이블리 주문", "동기화"
    QString who;
    QDateTime at;

    // Throws JsonError when a key holds the wrong type or the change names no count.
    static StockChange fromJson(const QJsonObject& json);
    // "+3", "−2"
    QString deltaText() const;
    bool operator==(const StockChange& other) const { return id == other.id; }
};

// The history of one option, newest first, read a page at a time.
class StockHistory : public Observable {
    Q_OBJECT
public:
    explicit StockHistory(qint64 optionId, QObject* parent = nullptr);

    qint64 optionId() const { return m_optionId; }
    const QList<StockChange>& changes() const { return m_changes; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_loading; }
    // What went wrong with the last read, for the seller; "" after a good one.
    const QString& failure() const { return m_failure; }

    // Reads the next page (the first on the first call); one read at a time.
    QCoro::Task<> loadMore();

    static constexpr int kPageSize = 50;

private:
    qint64 m_optionId;
    int m_pagesRead = 0;
    bool m_hasMore = true;
    bool m_loading = false;
    QString m_failure;
    QList<StockChange> m_changes;
};
