#pragma once

#include "core/model/review_model.h"
#include "market_list_logic.h"

// The product reviews of the seller's marketplaces.
class ReviewLogic : public MarketListLogic<Review> {
public:
    explicit ReviewLogic(QObject* parent = nullptr)
        : MarketListLogic(QStringLiteral("/service/review"), QStringLiteral("Review 불러오기 에러: "),
                          parent) {}

    const QList<Review>& reviews() const { return items(); }
    QList<Review> sortedReviews() const { return sortedNewestFirst(items()); }
};
