#pragma once

#include "expandable_list_view.h"

#include <QWidget>

class InquiryLogic;
class IRLogic;
class QAbstractButton;
class QStackedWidget;
class ReviewLogic;
struct Inquiry;
struct Review;
template <typename Record, typename Key> class RecordListModel;

// The inquiries tab: newest first, expandable rows.
class InquiryView : public ExpandableListView {
    Q_OBJECT
public:
    InquiryView(InquiryLogic* logic, QWidget* parent = nullptr);
    RecordListModel<Inquiry, QString>* model() const { return m_model; }

private:
    void refresh();

    InquiryLogic* m_logic;
    RecordListModel<Inquiry, QString>* m_model;
};

// The reviews tab: newest first, expandable rows with the rating at the right.
class ReviewView : public ExpandableListView {
    Q_OBJECT
public:
    ReviewView(ReviewLogic* logic, QWidget* parent = nullptr);
    RecordListModel<Review, QString>* model() const { return m_model; }

private:
    void refresh();

    ReviewLogic* m_logic;
    RecordListModel<Review, QString>* m_model;
};

// The "문의/리뷰" page: a tab bar over the two views, both kept alive.
class InquiryReviewPage : public QWidget {
    Q_OBJECT
public:
    InquiryReviewPage(IRLogic* logic, QWidget* parent = nullptr);

    InquiryView* inquiryView() const { return m_inquiries; }
    ReviewView* reviewView() const { return m_reviews; }
    QAbstractButton* tabButton(int index) const;

private:
    void refresh();

    IRLogic* m_logic;
    QList<QAbstractButton*> m_tabs;
    QStackedWidget* m_stack;
    InquiryView* m_inquiries;
    ReviewView* m_reviews;
    int m_shownTab = -1;
};
