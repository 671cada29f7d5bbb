#include "ir_logic.h"

#include "inquiry_logic.h"
#include "review_logic.h"

IRLogic::IRLogic(QObject* parent)
    : Observable(parent)
    , m_inquiries(new InquiryLogic(this))
    , m_reviews(new ReviewLogic(this)) {
    // The dashboard counts what waits in either list.
    connect(m_inquiries, &Observable::changed, this, &Observable::changed);
    connect(m_reviews, &Observable::changed, this, &Observable::changed);
}

QCoro::Task<> IRLogic::loadDatas() {
    auto inquiries = m_inquiries->getData();
    auto reviews = m_reviews->getData();
    co_await std::move(inquiries);
    co_await std::move(reviews);
}

QCoro::Task<> IRLogic::loadDataReload() {
    auto inquiries = m_inquiries->getDataReload();
    auto reviews = m_reviews->getDataReload();
    co_await std::move(inquiries);
    co_await std::move(reviews);
}

void IRLogic::changeTab(int index) {
    m_tab = index;
    notify();
}
