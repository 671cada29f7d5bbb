#include "ably_import_dialog.h"

#include "core/global/stall_meter.h"

#include "features/product/product_logic.h"

#include "core/global/detached.h"
#include "core/global/worker.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_delegate.h"
#include "core/ui/record_list_view.h"
#include "core/ui/theme.h"
#include "features/order/ably_order_logic.h"
#include "features/order/order_logic.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor pink{0xE9, 0x1E, 0x63};
const QColor pinkLight{0xFC, 0xE4, 0xEC};

QString idleHeadline() {
    return QStringLiteral("전체주문내역 엑셀을 드래그하거나 클릭하여 업로드하세요");
}
QString idleDetail() {
    return QStringLiteral("지원 형식: '전체주문내역' 양식 (.xlsx)");
}

// A cloud with an arrow, drawn so the program ships no icon files.
void paintUploadCloud(QPainter* p, const QRectF& box, const QColor& colour) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, box.width() / 14.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath cloud;
    cloud.moveTo(box.left() + w * 0.28, box.top() + h * 0.78);
    cloud.arcTo(QRectF(box.left() + w * 0.02, box.top() + h * 0.42, w * 0.36, h * 0.36), 270, -180);
    cloud.arcTo(QRectF(box.left() + w * 0.22, box.top() + h * 0.16, w * 0.50, h * 0.50), 180, -150);
    cloud.arcTo(QRectF(box.left() + w * 0.60, box.top() + h * 0.40, w * 0.38, h * 0.38), 110, -200);
    cloud.lineTo(box.left() + w * 0.66, box.top() + h * 0.78);
    p->drawPath(cloud);
    const QPointF base(box.center().x(), box.top() + h * 0.92);
    const QPointF tip(box.center().x(), box.top() + h * 0.50);
    p->drawLine(base, tip);
    p->drawLine(tip, tip + QPointF(-w * 0.10, h * 0.10));
    p->drawLine(tip, tip + QPointF(w * 0.10, h * 0.10));
    p->restore();
}

class UploadIcon : public QWidget {
public:
    explicit UploadIcon(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintUploadCloud(&p, QRectF(rect()).adjusted(1, 1, -1, -1), pink);
    }
};

class PreviewDelegate : public RecordDelegate {
public:
    using RecordDelegate::RecordDelegate;

    int rowHeight(const QModelIndex&, int) const override { return 52; }

    void paintRow(QPainter* p, const QRect& r, const QModelIndex& index, bool hovered, bool) const override {
        const auto& model =
            static_cast<const RecordListModel<ably::AblyOrderRecord, QString>&>(*index.model());
        const ably::AblyOrderRecord& record = model.record(index.row());
        if (hovered)
            p->fillRect(r, theme::background);
        p->setPen(theme::divider);
        p->drawLine(r.bottomLeft(), r.bottomRight());

        const QRect inner = r.adjusted(12, 6, -12, -6);
        QFont statusFont = theme::font(10, true);
        const QString status = record.orderStatus;
        const int statusWidth = QFontMetrics(statusFont).horizontalAdvance(status) + 8;
        const QRect textBox = inner.adjusted(0, 0, -statusWidth - 8, 0);

        QFont titleFont = theme::font(11, true);
        p->setFont(titleFont);
        p->setPen(theme::textPrimary);
        const QRect titleBox(textBox.left(), textBox.top(), textBox.width(), textBox.height() / 2);
        p->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(AblyImportDialog::rowTitle(record), Qt::ElideRight,
                                                       titleBox.width()));
        QFont subFont = theme::font(10);
        p->setFont(subFont);
        p->setPen(theme::textSecondary);
        const QRect subBox(textBox.left(), textBox.top() + textBox.height() / 2, textBox.width(),
                           textBox.height() / 2);
        p->drawText(subBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(subFont).elidedText(AblyImportDialog::rowSubtitle(record), Qt::ElideRight,
                                                     subBox.width()));
        p->setFont(statusFont);
        p->setPen(pink);
        p->drawText(QRect(inner.right() - statusWidth, inner.top(), statusWidth, inner.height()),
                    Qt::AlignRight | Qt::AlignVCenter, status);
    }
};

QVariant describeRecord(const ably::AblyOrderRecord& r, int role) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return AblyImportDialog::rowTitle(r) + QLatin1Char('\n') + AblyImportDialog::rowSubtitle(r);
    return {};
}

} // namespace

AblyDropZone::AblyDropZone(QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("ablyDropZone"));
    setFixedHeight(130);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    m_headline = idleHeadline();
    m_detail = idleDetail();
}

void AblyDropZone::setTexts(const QString& headline, const QString& detail) {
    m_headline = headline;
    m_detail = detail;
    update();
}

void AblyDropZone::setDragging(bool dragging) {
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    update();
}

void AblyDropZone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal border = m_dragging ? 3 : 1.5;
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPen pen(pink, border, m_dragging ? Qt::SolidLine : Qt::DashLine);
    p.setPen(pen);
    p.setBrush(m_dragging ? pink : pinkLight);
    p.drawRoundedRect(box, 12, 12);

    const QColor ink = m_dragging ? Qt::white : pink;
    paintUploadCloud(&p, QRectF(width() / 2.0 - 20, 16, 40, 40), ink);
    p.setPen(m_dragging ? QColor(Qt::white) : theme::textPrimary);
    p.setFont(theme::font(12, true));
    p.drawText(QRect(12, 62, width() - 24, 26), Qt::AlignCenter, m_headline);
    p.setPen(m_dragging ? QColor(Qt::white) : theme::textSecondary);
    p.setFont(theme::font(10));
    p.drawText(QRect(12, 90, width() - 24, 22), Qt::AlignCenter, m_detail);
}

void AblyDropZone::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void AblyDropZone::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
    setDragging(true);
}

void AblyDropZone::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void AblyDropZone::dragLeaveEvent(QDragLeaveEvent*) {
    setDragging(false);
}

void AblyDropZone::dropEvent(QDropEvent* event) {
    setDragging(false);
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    emit fileDropped(urls.first().toLocalFile());
}

AblyImportDialog::AblyImportDialog(OrderLogic* logic, QWidget* page, QWidget* parent)
    : QFrame(parent)
    , m_logic(logic)
    , m_page(page)
    , m_dropZone(new AblyDropZone(this))
    , m_close(new QToolButton(this))
    , m_readyTag(new QLabel(this))
    , m_previewStack(new QStackedWidget(this))
    , m_placeholder(
          new QLabel(QStringLiteral("엑셀 파일을 업로드하면 파싱된 내용이 여기에 표시됩니다."), this))
    , m_list(new RecordListView(this))
    , m_model(new RecordListModel<ably::AblyOrderRecord, QString>(
          [](const ably::AblyOrderRecord& r) {
              return r.productOrderNumber + QLatin1Char('\x1f') + r.orderNumber;
          },
          describeRecord, this))
    , m_closeText(new QPushButton(QStringLiteral("닫기"), this))
    , m_upload(new QPushButton(QStringLiteral("주문 반영하기"), this))
    , m_progressTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("ablyImportDialog"));
    setStyleSheet(QStringLiteral("#ablyImportDialog { background: white; border-radius: 12px; }"));
    setFixedSize(650, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(0);

    QHBoxLayout* titleRow = ModalHost::titleRow(this, QStringLiteral("에이블리 전체주문내역 업로드"), m_close,
                                                new UploadIcon(this));
    layout->addLayout(titleRow);
    layout->addSpacing(16);

    layout->addWidget(m_dropZone);
    layout->addSpacing(18);

    auto* previewRow = new QHBoxLayout();
    auto* previewTitle = new QLabel(QStringLiteral("파싱된 데이터 미리보기"), this);
    previewTitle->setFont(theme::font(12, true));
    previewRow->addWidget(previewTitle);
    previewRow->addSpacing(8);
    m_readyTag->setObjectName(QStringLiteral("readyTag"));
    m_readyTag->setFont(theme::font(10, true));
    m_readyTag->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
            .arg(pink.name(), pinkLight.name()));
    m_readyTag->hide();
    previewRow->addWidget(m_readyTag);
    previewRow->addStretch();
    layout->addLayout(previewRow);
    layout->addSpacing(8);

    m_placeholder->setObjectName(QStringLiteral("previewPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setFont(theme::font(11));
    m_placeholder->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(theme::textSecondary.name()));
    auto* delegate = new PreviewDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    m_list->setUniformRows(true);
    m_list->setObjectName(QStringLiteral("previewList"));
    m_previewStack->addWidget(m_placeholder);
    m_previewStack->addWidget(m_list);
    m_previewStack->setObjectName(QStringLiteral("previewBox"));
    m_previewStack->setStyleSheet(QStringLiteral("#previewBox { border: 1px solid %1; border-radius: 8px; }")
                                      .arg(theme::divider.name()));
    layout->addWidget(m_previewStack, 1);
    layout->addSpacing(16);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    m_closeText->setObjectName(QStringLiteral("closeTextButton"));
    m_upload->setObjectName(QStringLiteral("uploadButton"));
    m_upload->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                       " padding: 8px 16px; } QPushButton:disabled { background: %2; }")
            .arg(pink.name(), theme::divider.name()));
    actions->addWidget(m_closeText);
    actions->addSpacing(8);
    actions->addWidget(m_upload);
    layout->addLayout(actions);

    m_progressTimer->setInterval(50);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_control)
            m_dropZone->setTexts(QStringLiteral("엑셀 파일을 읽는 중... %1%").arg(m_control->percent.load()),
                                 m_dropZone->detail());
    });
    connect(m_close, &QToolButton::clicked, this, &AblyImportDialog::closeDialog);
    connect(m_closeText, &QPushButton::clicked, this, &AblyImportDialog::closeDialog);
    connect(m_upload, &QPushButton::clicked, this,
            [this] { runDetached(submit(), QStringLiteral("ably upload")); });
    connect(m_dropZone, &AblyDropZone::clicked, this,
            [this] { runDetached(pickFile(), QStringLiteral("ably pick")); });
    connect(m_dropZone, &AblyDropZone::fileDropped, this,
            [this](const QString& path) { runDetached(openPath(path), QStringLiteral("ably drop")); });
    refresh();
}

AblyImportDialog::~AblyImportDialog() {
    // A parse still running finishes on its worker; its result is dropped.
    if (m_control)
        m_control->cancelled = true;
    // Freeing 20,000 records takes a couple of frames: the last reference goes to a worker.
    QList<ably::AblyOrderRecord> held = m_records;
    m_records.clear();
    m_list->setModel(nullptr);
    delete m_model; // its list is not the last reference: nothing is freed here
    m_model = nullptr;
    if (!held.isEmpty())
        releaseOnWorker(std::move(held));
}

AblyImportDialog* AblyImportDialog::open(OrderLogic* logic, QWidget* page) {
    auto* dialog = new AblyImportDialog(logic, page);
    ModalHost::openOrShow(dialog, page);
    return dialog;
}

void AblyImportDialog::closeDialog() {
    if (ModalHost* host = ModalHost::of(this); host && host->isAncestorOf(this)) {
        host->close(this);
        return;
    }
    close();
}

QString AblyImportDialog::rowTitle(const ably::AblyOrderRecord& r) {
    return QStringLiteral("[주문번호: ") + r.orderNumber + QStringLiteral("] ") + r.productName;
}

QString AblyImportDialog::rowSubtitle(const ably::AblyOrderRecord& r) {
    return QStringLiteral("옵션: ") + r.optionInfo + QStringLiteral(" | 수량: ") +
           QString::number(r.quantity) + QStringLiteral("개 | 수취인: ") + r.receiverName +
           QStringLiteral(" (") + r.receiverPhone + QLatin1Char(')');
}

void AblyImportDialog::refresh() {
    if (m_parsed) {
        m_dropZone->setTexts(QStringLiteral("업로드된 파일: ") + m_fileName,
                             QStringLiteral("총 %1건의 주문 데이터가 파싱되었습니다.").arg(m_records.size()));
        m_readyTag->setText(QStringLiteral("총 %1건 업로드 준비 완료").arg(m_records.size()));
        m_readyTag->show();
        m_previewStack->setCurrentWidget(m_list);
    } else {
        m_dropZone->setTexts(idleHeadline(), idleDetail());
        m_readyTag->hide();
        m_previewStack->setCurrentWidget(m_placeholder);
    }
    m_upload->setEnabled(m_parsed && !m_uploading && !m_busy);
}

QCoro::Task<> AblyImportDialog::pickFile() {
    if (m_busy)
        co_return;
    QString path;
    try {
        if (m_picker)
            path = m_picker();
        else
            path = QFileDialog::getOpenFileName(this, QStringLiteral("에이블리 전체주문내역 엑셀 선택"),
                                                QString(), QStringLiteral("Excel (*.xlsx *.xls)"));
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("파일 선택 오류: ") + QString::fromUtf8(error.what());
        co_return;
    }
    if (path.isEmpty())
        co_return;
    co_await openPath(path);
}

QCoro::Task<> AblyImportDialog::openPath(QString path) {
    if (m_busy || path.isEmpty())
        co_return;
    QPointer<AblyImportDialog> self(this);
    const QString name = QFileInfo(path).fileName();
    m_busy = true;
    refresh();
    QByteArray bytes;
    QString failure;
    try {
        constexpr qint64 limit = xlsx::ReadLimits{}.maxFileBytes;
        bytes = co_await onWorker([path]() {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    QStringLiteral("파일을 열 수 없습니다: %1").arg(file.errorString()).toStdString());
            if (file.size() > limit)
                throw std::runtime_error(QStringLiteral("파일이 너무 큽니다 (최대 %1MB).")
                                             .arg(limit / (1024 * 1024))
                                             .toStdString());
            return file.readAll();
        });
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    m_busy = false;
    if (!failure.isEmpty()) {
        NotificationBar::error(this, failure);
        refresh();
        co_return;
    }
    co_await processFile(std::move(bytes), name);
}

QCoro::Task<> AblyImportDialog::processFile(QByteArray bytes, QString fileName) {
    if (m_busy)
        co_return; // a second file while one is read is ignored
    QString compact = fileName;
    compact.remove(QLatin1Char(' '));
    if (compact.contains(QStringLiteral("발주"))) {
        NotificationBar::error(this, QStringLiteral("❌ [업로드 차단] '발주 관리' 엑셀은 지원하지 않습니다.\n"
                                                    "'전체주문내역' 엑셀을 업로드해 주세요."));
        refresh(); // reading the file had disabled sending the earlier parse
        co_return;
    }

    QPointer<AblyImportDialog> self(this);
    m_busy = true;
    m_control = std::make_shared<ably::ParseControl>();
    auto control = m_control;
    m_dropZone->setTexts(QStringLiteral("엑셀 파일을 읽는 중... 0%"), m_dropZone->detail());
    m_progressTimer->start();
    m_upload->setEnabled(false);

    QList<ably::AblyOrderRecord> records;
    QString failure;
    try {
        records = co_await ably::parseAblyExcelBytes(std::move(bytes), control);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        if (failure.isEmpty())
            failure = QStringLiteral("엑셀 파일을 읽을 수 없습니다.");
    }
    if (!self)
        co_return;
    StallMeter::Activity applying(QStringLiteral("ably parse"));
    m_progressTimer->stop();
    m_busy = false;
    m_control.reset();
    if (!failure.isEmpty()) {
        NotificationBar::error(this, failure);
    } else if (records.isEmpty()) {
        NotificationBar::warning(this, QStringLiteral("주문 내역이 없는 엑셀 파일입니다."));
    } else {
        m_fileName = fileName;
        m_records = std::move(records);
        m_parsed = true;
        m_model->setRecords(m_records);
        m_list->scrollToTop();
    }
    refresh();
    emit parseFinished();
}

void AblyImportDialog::setProductLogic(ProductLogic* products) {
    m_products = products;
}

QCoro::Task<> AblyImportDialog::submit() {
    if (!m_parsed || m_uploading || m_busy)
        co_return;
    QPointer<AblyImportDialog> self(this);
    QPointer<QWidget> page = m_page ? m_page : QPointer<QWidget>(this);
    QPointer<OrderLogic> logic = m_logic;
    QPointer<ProductLogic> products = m_products;
    m_uploading = true;
    refresh();
    const bool ok = co_await ably::uploadAblyOrders(page ? page.data() : nullptr, m_records,
                                                    {10000, ably::uploadTimeoutMs}, logic);
    if (!self)
        co_return;
    m_uploading = false;
    refresh();
    if (!ok || !m_page)
        co_return;
    QWidget* window = m_page->window();
    closeDialog();
    NotificationBar::success(window, QStringLiteral("에이블리 주문 엑셀 데이터가 서버에 반영되었습니다."));
    if (logic)
        runDetached(logic->loadDataReload(), QStringLiteral("orders reload after the Ably import"));
    if (products)
        runDetached(products->loadData(), QStringLiteral("catalogue reload after the Ably import"));
}
