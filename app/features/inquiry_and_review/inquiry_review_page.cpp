#include "inquiry_review_page.h"

#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"
#include "inquiry_logic.h"
#include "ir_logic.h"
#include "review_logic.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QColor kTabSelected = QColor::fromRgb(0x1A, 0x23, 0x7E);
const QColor kTabIdle = QColor::fromRgb(0x75, 0x75, 0x75);

QString rowKey(const QString& id, const QString& date, const QString& title) {
    return id.isEmpty() ? date + QLatin1Char('\x1f') + title : id;
}

QString joined(const QStringList& parts) {
    return parts.join(QStringLiteral(" | "));
}

void drawHeadset(QPainter* p, const QRectF& r) {
    const QRectF arc(r.left() + 2, r.top() + 2, r.width() - 4, r.height() - 2);
    p->drawArc(arc, 0, 180 * 16);
    p->drawRoundedRect(QRectF(r.left() + 1, r.center().y(), 5, 7), 1.5, 1.5);
    p->drawRoundedRect(QRectF(r.right() - 6, r.center().y(), 5, 7), 1.5, 1.5);
}

void drawStar(QPainter* p, const QRectF& r) {
    QPainterPath star;
    const QPointF c = r.center();
    const double outer = r.width() / 2, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double radius = i % 2 ? inner : outer;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        i ? star.lineTo(point) : star.moveTo(point);
    }
    star.closeSubpath();
    p->drawPath(star);
}

// One tab: icon and label, dark blue and bold with a 3-wide bar when selected.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString& text, bool star, QWidget* parent)
        : QAbstractButton(parent)
        , m_star(star) {
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(48);
        setMinimumWidth(150);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = isChecked() ? kTabSelected : kTabIdle;
        QFont font = theme::font(11, isChecked());
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        const int total = 20 + 8 + textWidth;
        const int left = (width() - total) / 2;
        p.setPen(QPen(colour, 1.8));
        p.setBrush(m_star ? QBrush(colour) : Qt::NoBrush);
        const QRectF icon(left, height() / 2.0 - 10, 20, 20);
        m_star ? drawStar(&p, icon) : drawHeadset(&p, icon);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRect(left + 28, 0, textWidth + 4, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (isChecked())
            p.fillRect(QRect(0, height() - 3, width(), 3), kTabSelected);
    }

private:
    bool m_star;
};
} // namespace

InquiryView::InquiryView(InquiryLogic* logic, QWidget* parent)
    : ExpandableListView(QStringLiteral("문의 내역이 없습니다."), parent)
    , m_logic(logic)
    , m_model(new RecordListModel<Inquiry, QString>(
          [](const Inquiry& q) { return rowKey(q.id, q.date, q.title); },
          [](const Inquiry& q, int role) -> QVariant {
              return role == Qt::DisplayRole ? QVariant(q.title) : QVariant();
          },
          this)) {
    setObjectName(QStringLiteral("inquiryView"));
    auto keyOf = [this](int row) {
        const Inquiry& q = m_model->record(row);
        return rowKey(q.id, q.date, q.title);
    };
    auto rowOf = [this](int row) {
        const Inquiry& q = m_model->record(row);
        return ExpandableRow{q.isAnswered,
                             q.title,
                             joined({q.platform, q.productName, q.customerName, q.date}),
                             {},
                             q.content};
    };
    setDelegate(new ExpandableRowDelegate(list(), ExpandableRowDelegate::Pending::alert, rowOf,
                                          [this, keyOf](int row) { return isRowOpen(keyOf(row)); }),
                keyOf);
    list()->setModel(m_model);
    connect(m_logic, &Observable::changed, this, &InquiryView::refresh);
    refresh();
}

void InquiryView::refresh() {
    m_model->setRecords(m_logic->sortedInquiries());
    showState(m_logic->isLoading(), m_logic->hasLoaded(), m_model->rowCount() == 0);
}

ReviewView::ReviewView(ReviewLogic* logic, QWidget* parent)
    : ExpandableListView(QStringLiteral("리뷰 내역이 없습니다."), parent)
    , m_logic(logic)
    , m_model(new RecordListModel<Review, QString>(
          [](const Review& r) { return rowKey(r.id, r.date, r.content); },
          [](const Review& r, int role) -> QVariant {
              return role == Qt::DisplayRole ? QVariant(r.content) : QVariant();
          },
          this)) {
    setObjectName(QStringLiteral("reviewView"));
    auto keyOf = [this](int row) {
        const Review& r = m_model->record(row);
        return rowKey(r.id, r.date, r.content);
    };
    auto rowOf = [this](int row) {
        const Review& r = m_model->record(row);
        return ExpandableRow{r.isAnswered, r.content,
                             joined({r.platform, r.productName, r.reviewerName, r.date}),
                             Review::ratingText(r.rating), r.content};
    };
    setDelegate(new ExpandableRowDelegate(list(), ExpandableRowDelegate::Pending::minus, rowOf,
                                          [this, keyOf](int row) { return isRowOpen(keyOf(row)); }),
                keyOf);
    list()->setModel(m_model);
    connect(m_logic, &Observable::changed, this, &ReviewView::refresh);
    refresh();
}

void ReviewView::refresh() {
    m_model->setRecords(m_logic->sortedReviews());
    showState(m_logic->isLoading(), m_logic->hasLoaded(), m_model->rowCount() == 0);
}

InquiryReviewPage::InquiryReviewPage(IRLogic* logic, QWidget* parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_stack(new QStackedWidget(this))
    , m_inquiries(new InquiryView(logic->inquiryLogic(), m_stack))
    , m_reviews(new ReviewView(logic->reviewLogic(), m_stack)) {
    setObjectName(QStringLiteral("inquiryReviewPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tabBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, theme::surface);
    bar->setPalette(barPalette);
    auto* tabs = new QHBoxLayout(bar);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    const QStringList labels{QStringLiteral("문의 내역"), QStringLiteral("리뷰 내역")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* tab = new TabButton(labels.at(i), i == 1, bar);
        tab->setObjectName(QStringLiteral("tab%1").arg(i));
        connect(tab, &QAbstractButton::clicked, this, [this, i] { m_logic->changeTab(i); });
        tabs->addWidget(tab, 1);
        m_tabs << tab;
    }
    layout->addWidget(bar);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, theme::divider);
    line->setPalette(linePalette);
    layout->addWidget(line);
    m_stack->addWidget(m_inquiries);
    m_stack->addWidget(m_reviews);
    layout->addWidget(m_stack, 1);
    connect(m_logic, &Observable::changed, this, &InquiryReviewPage::refresh);
    refresh();
}

QAbstractButton* InquiryReviewPage::tabButton(int index) const {
    return m_tabs.value(index);
}

void InquiryReviewPage::refresh() {
    const int tab = std::clamp(m_logic->currentTab(), 0, 1);
    if (tab == m_shownTab)
        return;
    m_shownTab = tab;
    m_stack->setCurrentIndex(tab);
    for (int i = 0; i < m_tabs.size(); ++i) {
        m_tabs[i]->setChecked(i == tab);
        m_tabs[i]->update();
    }
}
