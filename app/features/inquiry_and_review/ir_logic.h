#pragma once

#include "core/global/observable.h"

#include <QCoro/QCoroTask>

class InquiryLogic;
class ReviewLogic;

// Model of the inquiries and reviews page: the two lists and the selected tab.
class IRLogic : public Observable {
    Q_OBJECT
public:
    explicit IRLogic(QObject* parent = nullptr);

    InquiryLogic* inquiryLogic() const { return m_inquiries; }
    ReviewLogic* reviewLogic() const { return m_reviews; }
    int currentTab() const { return m_tab; }

    // Both lists' first reads, started together.
    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    void changeTab(int index);

private:
    InquiryLogic* m_inquiries;
    ReviewLogic* m_reviews;
    int m_tab = 0;
};
