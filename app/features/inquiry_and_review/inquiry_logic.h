#pragma once

#include "core/model/inquiry_model.h"
#include "market_list_logic.h"

// The customer inquiries of the seller's marketplaces.
class InquiryLogic : public MarketListLogic<Inquiry> {
public:
    explicit InquiryLogic(QObject* parent = nullptr)
        : MarketListLogic(QStringLiteral("/service/inquiry"), QStringLiteral("Inquiry 불러오기 에러: "),
                          parent) {}

    const QList<Inquiry>& inquiries() const { return items(); }
    QList<Inquiry> sortedInquiries() const { return sortedNewestFirst(items()); }
};
