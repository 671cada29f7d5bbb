#include "stock_dialogs.h"

#include "core/global/detached.h"
#include "core/model/product_model.h"
#include "core/ui/icons.h"
#include "core/ui/modal_host.h"
#include "core/ui/network_image.h"
#include "core/ui/record_delegate.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"
#include "features/order/product_order_logic.h"
#include "features/product/product_logic.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace stock_dialogs {
namespace {
const QString kSingle = QStringLiteral("단일 상품");

std::optional<qint64> integerOf(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QLabel* errorLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("fieldError"));
    label->setFont(theme::font(9));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
    // The line is kept even when empty, so a message never changes the dialog's size.
    label->setFixedHeight(QFontMetrics(label->font()).height() + 2);
    return label;
}

void showError(QLabel* label, const QString& text) {
    label->setText(text);
}

QLineEdit* quantityField(const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(theme::font(11));
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px; padding: 6px; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(theme::fieldFill.name(), theme::divider.name(), theme::primary.name()));
    return edit;
}

void closeDialog(QWidget* dialog) {
    if (ModalHost* host = ModalHost::of(dialog))
        host->close(dialog);
}

// One product of the search dialog: its options kept by text, opened or not.
struct SearchRow {
    qint64 productId = 0;
    QString name;
    QString imageUrl;
    QList<StockItem> options;
    bool expanded = false;

    bool operator==(const SearchRow& o) const { return productId == o.productId && expanded == o.expanded; }
};

constexpr int kHeaderHeight = 60;
constexpr int kOptionHeight = 40;

QRect addButtonRect(const QRect& row, int option) {
    const int top = row.top() + kHeaderHeight + option * kOptionHeight;
    return QRect(row.right() - 16 - 56, top + 6, 56, 28);
}

class SearchRowDelegate : public RecordDelegate {
public:
    SearchRowDelegate(QAbstractItemView* view, QColor accent)
        : RecordDelegate(view)
        , m_accent(accent) {}

    int rowHeight(const QModelIndex& index, int) const override {
        const SearchRow& row = recordAt<SearchRow>(index);
        return kHeaderHeight + (row.expanded ? int(row.options.size()) * kOptionHeight : 0);
    }

    void paintRow(QPainter* p, const QRect& rect, const QModelIndex& index, bool hovered,
                  bool) const override {
        const SearchRow& row = recordAt<SearchRow>(index);
        const QRect header(rect.left(), rect.top(), rect.width(), kHeaderHeight);
        if (hovered)
            p->fillRect(header, QColor(0xF7, 0xF8, 0xFA));
        paintThumbnail(p, QRect(header.left() + 12, header.top() + 12, 36, 36), row.imageUrl, false, 18);
        const QRect text(header.left() + 60, header.top() + 10, header.width() - 100, 40);
        p->setPen(theme::textPrimary);
        p->setFont(theme::font(11, true));
        p->drawText(QRect(text.left(), text.top(), text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(row.name, Qt::ElideRight, text.width()));
        p->setPen(theme::textSecondary);
        p->setFont(theme::font(9));
        p->drawText(QRect(text.left(), text.top() + 20, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("옵션 %1개").arg(row.options.size()));
        icons::chevronDown(theme::textSecondary)
            .paint(p, QRect(header.right() - 32, header.center().y() - 10, 20, 20), Qt::AlignCenter,
                   QIcon::Normal, QIcon::Off);
        if (row.expanded) {
            for (int i = 0; i < row.options.size(); ++i) {
                const QRect line(rect.left(), rect.top() + kHeaderHeight + i * kOptionHeight, rect.width(),
                                 kOptionHeight);
                p->fillRect(line, QColor(0xFA, 0xFA, 0xFA));
                p->setPen(theme::textPrimary);
                p->setFont(theme::font(10));
                p->drawText(line.adjusted(60, 0, -90, 0), Qt::AlignLeft | Qt::AlignVCenter,
                            p->fontMetrics().elidedText(row.options.at(i).optionConfig, Qt::ElideRight,
                                                        line.width() - 150));
                const QRect button = addButtonRect(rect, i);
                p->setRenderHint(QPainter::Antialiasing);
                p->setPen(Qt::NoPen);
                p->setBrush(m_accent);
                p->drawRoundedRect(button, 6, 6);
                p->setPen(Qt::white);
                p->setFont(theme::font(9, true));
                p->drawText(button, Qt::AlignCenter, QStringLiteral("추가"));
            }
        }
        p->setPen(theme::divider);
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
    }

private:
    QColor m_accent;
};
} // namespace

QString validateQuantity(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("필수");
    const auto value = integerOf(text);
    if (!value)
        return QStringLiteral("숫자만");
    if (*value < 0)
        return QStringLiteral("0 이상");
    return {};
}

QString validateArrival(const QString& text, qint64 max) {
    if (text.isEmpty())
        return QStringLiteral("수량을 입력하세요.");
    const auto value = integerOf(text);
    if (!value)
        return QStringLiteral("숫자만 입력하세요.");
    if (*value < 1)
        return QStringLiteral("1 이상의 값을 입력하세요.");
    if (*value > max)
        return QStringLiteral("미송 수량(%1개)을 초과할 수 없습니다.").arg(max);
    return {};
}

QList<StockItem> distinctOptions(const Product& product) {
    QList<StockItem> kept;
    if (product.options.isEmpty()) {
        kept.append(
            StockItem{product.id, product.name, kSingle, 1,
                      product.imageUrl.isEmpty() ? std::nullopt : std::optional<QString>(product.imageUrl)});
        return kept;
    }
    QSet<QString> seen;
    for (const ProductOption& option : product.options) {
        const QString text = option.optionConfig.isEmpty() ? kSingle : option.optionConfig;
        if (seen.contains(text))
            continue;
        seen.insert(text);
        kept.append(
            StockItem{option.id, product.name, option.optionConfig, 1,
                      product.imageUrl.isEmpty() ? std::nullopt : std::optional<QString>(product.imageUrl)});
    }
    return kept;
}

QWidget* openQuantityEdit(QWidget* context, ProductOrderLogic* logic, StockList list,
                          const QString& productName, const QList<StockItem>& items) {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("quantityEdit"));
    body->setFixedWidth(400);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    const QString image = items.isEmpty() ? QString() : items.first().imageUrl.value_or(QString());
    header->addWidget(new NetworkImage(image, QSize(40, 40), false, body));
    auto* name = new QLabel(productName, body);
    name->setObjectName(QStringLiteral("productName"));
    name->setFont(theme::font(11, true));
    name->setWordWrap(true);
    header->addWidget(name, 1);
    column->addLayout(header);

    QList<QLineEdit*> fields;
    QList<QLabel*> errors;
    for (const StockItem& item : items) {
        auto* row = new QHBoxLayout();
        auto* option = new QLabel(item.optionConfig, body);
        option->setFont(theme::font(10));
        option->setWordWrap(true);
        row->addWidget(option, 1);
        auto* cell = new QVBoxLayout();
        cell->setSpacing(2);
        auto* field = quantityField(QString::number(item.quantity), body);
        field->setObjectName(QStringLiteral("quantityField"));
        field->setFixedWidth(110);
        cell->addWidget(field);
        auto* error = errorLabel(body);
        cell->addWidget(error);
        row->addLayout(cell);
        column->addLayout(row);
        fields << field;
        errors << error;
    }
    QPointer<QWidget> origin(context);
    QPointer<ProductOrderLogic> model(logic);
    const QString title =
        list == StockList::inventory ? QStringLiteral("재고 수량 수정") : QStringLiteral("미송 수량 수정");
    return ModalHost::openDialog(
        context, title, body,
        {ModalHost::Button{QStringLiteral("취소"), {}, false},
         ModalHost::Button{
             QStringLiteral("저장"), [fields, errors, items, origin, model, list](QWidget* dialog) {
                 bool valid = true;
                 for (int i = 0; i < fields.size(); ++i) {
                     const QString message = validateQuantity(fields.at(i)->text());
                     showError(errors.at(i), message);
                     valid = valid && message.isEmpty();
                 }
                 if (!valid)
                     return;
                 // Every option goes, changed or not: the service sets, it does not add.
                 QJsonArray entries;
                 for (int i = 0; i < fields.size(); ++i)
                     entries.append(
                         QJsonObject{{QStringLiteral("optionId"), items.at(i).optionId},
                                     {QStringLiteral("quantity"), *integerOf(fields.at(i)->text())}});
                 closeDialog(dialog);
                 if (!model)
                     return;
                 if (list == StockList::inventory)
                     runDetached(model->updateInventoryItems(origin, entries),
                                 QStringLiteral("inventory edit"));
                 else
                     runDetached(model->updateBackorderItems(origin, entries),
                                 QStringLiteral("backorder edit"));
             }}});
}

QWidget* openArrival(QWidget* context, ProductOrderLogic* logic, const StockItem& item) {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("arrival"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("수량"), body);
    label->setFont(theme::font(10, true));
    column->addWidget(label);
    auto* field = quantityField(QString::number(item.quantity), body);
    field->setObjectName(QStringLiteral("arrivalField"));
    field->setPlaceholderText(QStringLiteral("최대 %1개").arg(item.quantity));
    column->addWidget(field);
    auto* error = errorLabel(body);
    column->addWidget(error);
    QPointer<QWidget> origin(context);
    QPointer<ProductOrderLogic> model(logic);
    QWidget* dialog = ModalHost::openDialog(
        context, QStringLiteral("입고 수량 입력"), body,
        {ModalHost::Button{QStringLiteral("취소"), {}, false},
         ModalHost::Button{QStringLiteral("확인"), [field, error, item, origin, model](QWidget* dialog) {
                               const QString message = validateArrival(field->text(), item.quantity);
                               showError(error, message);
                               if (!message.isEmpty())
                                   return;
                               const qint64 quantity = *integerOf(field->text());
                               closeDialog(dialog);
                               if (model)
                                   runDetached(model->processBackorderArrival(origin, item, quantity),
                                               QStringLiteral("backorder arrival"));
                           }}});
    if (dialog) {
        field->setFocus();
        field->selectAll();
    }
    return dialog;
}

QWidget* openProductSearch(QWidget* context, ProductOrderLogic* logic, ProductLogic* products,
                           StockList list) {
    ModalHost* host = ModalHost::of(context);
    if (!host)
        return nullptr;
    const bool backorder = list == StockList::backorder;
    auto* dialog = new QFrame();
    dialog->setObjectName(QStringLiteral("modalDialog"));
    dialog->setStyleSheet(QStringLiteral("#modalDialog { background: white; border-radius: 12px; }"));
    dialog->setFixedSize(450, 600);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 16, 12, 16);
    column->setSpacing(12);
    auto* close = new QToolButton(dialog);
    QHBoxLayout* top = ModalHost::titleRow(
        dialog, backorder ? QStringLiteral("미송 상품 추가") : QStringLiteral("재고 상품 추가"), close);
    column->addLayout(top);
    auto* search = new QLineEdit(dialog);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(QStringLiteral("상품명을 검색하세요"));
    search->addAction(icons::search(theme::textSecondary), QLineEdit::LeadingPosition);
    search->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 8px; padding: 8px; }")
            .arg(theme::fieldFill.name()));
    column->addWidget(search);

    auto* stack = new QStackedWidget(dialog);
    auto* view = new RecordListView(stack);
    view->setObjectName(QStringLiteral("productList"));
    view->setUniformRows(false);
    auto* model = new RecordListModel<SearchRow>(
        [](const SearchRow& r) { return r.productId; },
        [](const SearchRow& r, int role) { return role == Qt::DisplayRole ? QVariant(r.name) : QVariant(); },
        view);
    auto* delegate = new SearchRowDelegate(view, backorder ? theme::warning : theme::success);
    view->setItemDelegate(delegate);
    view->setModel(model);
    auto* empty = new QLabel(QStringLiteral("검색 결과가 없습니다."), stack);
    empty->setObjectName(QStringLiteral("emptyText"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textSecondary.name()));
    stack->addWidget(view);
    stack->addWidget(empty);
    column->addWidget(stack, 1);
    QObject::connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, view,
                     [view] { view->viewport()->update(); });

    // The whole catalogue, with its lower-cased names and kept options, taken once per opening.
    auto all = std::make_shared<QList<SearchRow>>();
    auto lowered = std::make_shared<QStringList>();
    if (products) {
        for (const Product& product : products->products()) {
            all->append(
                SearchRow{product.id, product.name, product.imageUrl, distinctOptions(product), false});
            lowered->append(product.name.toLower());
        }
    }
    auto refilter = [model, stack, view, empty, all, lowered](const QString& text) {
        const QString needle = text.toLower();
        QList<SearchRow> rows;
        for (int i = 0; i < all->size(); ++i)
            if (lowered->at(i).contains(needle))
                rows.append(all->at(i));
        model->setRecords(std::move(rows));
        view->doItemsLayout();
        stack->setCurrentWidget(model->rowCount() == 0 ? static_cast<QWidget*>(empty) : view);
    };
    refilter(QString());
    QObject::connect(search, &QLineEdit::textChanged, dialog, refilter);

    QPointer<QWidget> origin(context);
    QPointer<ProductOrderLogic> orders(logic);
    QObject::connect(close, &QToolButton::clicked, dialog, [dialog] { closeDialog(dialog); });
    QObject::connect(
        delegate, &RecordDelegate::rowClicked, dialog,
        [model, view, dialog, origin, orders, backorder](const QModelIndex& index, const QPoint& at) {
            SearchRow row = model->record(index.row());
            if (at.y() < kHeaderHeight) {
                row.expanded = !row.expanded;
                model->replace(index.row(), row);
                view->doItemsLayout();
                return;
            }
            if (!row.expanded)
                return;
            const int option = (at.y() - kHeaderHeight) / kOptionHeight;
            if (option < 0 || option >= row.options.size())
                return;
            if (!addButtonRect(QRect(QPoint(0, 0), QSize(view->viewport()->width(), 1)), option)
                     .adjusted(-4, -4, 4, 4)
                     .contains(at))
                return;
            const qint64 optionId = row.options.at(option).optionId;
            closeDialog(dialog);
            if (!orders)
                return;
            if (backorder)
                runDetached(orders->addBackorderItem(origin, optionId), QStringLiteral("backorder add"));
            else
                runDetached(orders->addInventoryItem(origin, optionId), QStringLiteral("inventory add"));
        });
    host->open(dialog);
    search->setFocus();
    return dialog;
}
} // namespace stock_dialogs
