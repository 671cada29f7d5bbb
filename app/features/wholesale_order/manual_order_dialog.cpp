#include "manual_order_dialog.h"

#include "catalogue_row_delegate.h"
#include "wholesale_order_logic.h"

#include "core/ui/icons.h"
#include "core/ui/modal_host.h"
#include "core/ui/network_image.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"
#include "features/product/product_logic.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kSingle = QStringLiteral("단일 상품");

QList<ProductOption> distinctOptions(const QList<ProductOption>& options) {
    QList<ProductOption> out;
    QSet<QString> seen;
    for (const ProductOption& o : options)
        if (!seen.contains(o.optionConfig)) {
            seen.insert(o.optionConfig);
            out.append(o);
        }
    return out;
}
} // namespace

ManualOrderDialog::ManualOrderDialog(ProductLogic* products, WholesaleOrderLogic* logic, QWidget* page,
                                     QWidget* parent)
    : QFrame(parent)
    , m_products(products)
    , m_logic(logic)
    , m_page(page)
    , m_close(new QToolButton(this))
    , m_search(new QLineEdit(this))
    , m_stack(new QStackedWidget(this))
    , m_list(new RecordListView(this))
    , m_model(new RecordListModel<CatalogueRow, qint64>([](const CatalogueRow& r) { return r.id; }, nullptr,
                                                        this))
    , m_delegate(new CatalogueRowDelegate(m_list, &m_open)) {
    setObjectName(QStringLiteral("manualOrderDialog"));
    setStyleSheet(QStringLiteral("#manualOrderDialog { background: white; border-radius: 12px; }"));
    setFixedSize(450, 600);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    QHBoxLayout* titleRow = ModalHost::titleRow(this, QStringLiteral("수동 발주 상품 추가"), m_close);
    layout->addLayout(titleRow);

    m_search->setObjectName(QStringLiteral("manualSearch"));
    m_search->setPlaceholderText(QStringLiteral("상품명을 검색하세요"));
    m_search->addAction(icons::search(theme::textSecondary), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(38);
    layout->addWidget(m_search);

    auto* empty = new QLabel(QStringLiteral("검색 결과가 없습니다."), this);
    empty->setObjectName(QStringLiteral("manualEmptyText"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textSecondary.name()));
    m_list->setObjectName(QStringLiteral("manualList"));
    m_list->setUniformRows(false);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_list);
    m_stack->addWidget(empty);
    layout->addWidget(m_stack, 1);

    // The catalogue as it is now; newest first as the products page keeps it.
    if (m_products) {
        const QList<Product>& all = m_products->products();
        m_rows.reserve(all.size());
        m_lowerNames.reserve(all.size());
        for (const Product& p : all) {
            m_rows.append(CatalogueRow{p.id, p.name, p.imageUrl, distinctOptions(p.options)});
            m_lowerNames.append(p.name.toLower());
        }
    }
    filter(QString());

    connect(m_close, &QToolButton::clicked, this, &ManualOrderDialog::closeDialog);
    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, m_list,
            [this] { m_list->viewport()->update(); });
    connect(m_search, &QLineEdit::textChanged, this, &ManualOrderDialog::filter);
    connect(m_delegate, &RecordDelegate::rowClicked, this,
            [this](const QModelIndex& index, const QPoint& at) {
                const CatalogueRow& row = m_model->record(index.row());
                const QRect rect(QPoint(0, 0), m_list->visualRect(index).size());
                const int option = CatalogueRowDelegate::addButtonAt(rect, row, isOpen(row.id), at);
                if (option == CatalogueRowDelegate::kHeader)
                    toggle(row.id);
                else if (option != CatalogueRowDelegate::kNothing)
                    add(row, option);
            });
}

ManualOrderDialog* ManualOrderDialog::open(ProductLogic* products, WholesaleOrderLogic* logic,
                                           QWidget* page) {
    auto* dialog = new ManualOrderDialog(products, logic, page);
    ModalHost::openOrShow(dialog, page);
    return dialog;
}

void ManualOrderDialog::filter(const QString& text) {
    const QString needle = text.toLower();
    QList<CatalogueRow> shown;
    if (needle.isEmpty()) {
        shown = m_rows;
    } else {
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_lowerNames[i].contains(needle))
                shown.append(m_rows[i]);
    }
    m_stack->setCurrentIndex(shown.isEmpty() ? 1 : 0);
    m_model->setRecords(std::move(shown));
}

void ManualOrderDialog::toggle(qint64 productId) {
    if (!m_open.remove(productId))
        m_open.insert(productId);
    // The row's height changed.
    m_list->doItemsLayout();
    m_list->viewport()->update();
}

void ManualOrderDialog::add(const CatalogueRow& row, int option) {
    const bool single = option < 0 || row.options.isEmpty();
    StockItem item;
    item.optionId = single ? row.id : row.options[option].id;
    item.productName = row.name;
    item.optionConfig = single ? kSingle : row.options[option].optionConfig;
    item.quantity = 1;
    if (!row.imageUrl.isEmpty())
        item.imageUrl = row.imageUrl;
    const QPointer<QWidget> page = m_page;
    if (m_logic)
        m_logic->addManualOrderItem(item);
    closeDialog();
    if (single)
        NotificationBar::success(page, QStringLiteral("상품이 발주 목록에 추가되었습니다."));
    else
        NotificationBar::success(
            page, QStringLiteral("'") + item.optionConfig + QStringLiteral("'가 발주 목록에 추가되었습니다."),
            1000);
}

void ManualOrderDialog::closeDialog() {
    if (ModalHost* host = ModalHost::of(this); host && host->isAncestorOf(this)) {
        host->close(this);
        return;
    }
    close();
}
