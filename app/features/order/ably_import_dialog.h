#pragma once

#include "core/ui/record_list_model.h"
#include "core/xlsx/ably_excel.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class OrderLogic;
class ProductLogic;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class RecordListView;

// The zone a file is dropped on or clicked to choose one; painted, highlighted while a file is over it.
class AblyDropZone : public QFrame {
    Q_OBJECT
public:
    explicit AblyDropZone(QWidget* parent = nullptr);

    bool isDragging() const { return m_dragging; }
    QString headline() const { return m_headline; }
    QString detail() const { return m_detail; }
    void setTexts(const QString& headline, const QString& detail);

signals:
    void clicked();
    void fileDropped(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDragging(bool dragging);

    bool m_dragging = false;
    QString m_headline;
    QString m_detail;
};

// Imports Ably's "전체주문내역" spreadsheet: choose or drop a file, see the parsed orders, send them.
class AblyImportDialog : public QFrame {
    Q_OBJECT
public:
    // `page` is the screen that opened the dialog (bars are shown only while it exists).
    AblyImportDialog(OrderLogic* logic, QWidget* page, QWidget* parent = nullptr);
    ~AblyImportDialog() override;

    // Opens the dialog in the window's dialog layer (a window of its own without one).
    static AblyImportDialog* open(OrderLogic* logic, QWidget* page);

    // Tests replace the system file dialog; it returns the chosen path or "" when cancelled.
    void setFilePicker(std::function<QString()> picker) { m_picker = std::move(picker); }
    // The catalogue to read again after an upload, so new products reach the stock search.
    void setProductLogic(ProductLogic* products);

    QCoro::Task<> pickFile();
    QCoro::Task<> openPath(QString path);
    QCoro::Task<> processFile(QByteArray bytes, QString fileName);
    QCoro::Task<> submit();

    AblyDropZone* dropZone() const { return m_dropZone; }
    QPushButton* uploadButton() const { return m_upload; }
    QPushButton* closeTextButton() const { return m_closeText; }
    QToolButton* closeButton() const { return m_close; }
    QLabel* readyTag() const { return m_readyTag; }
    QLabel* placeholder() const { return m_placeholder; }
    RecordListView* previewList() const { return m_list; }
    const QList<ably::AblyOrderRecord>& records() const { return m_records; }
    QString fileName() const { return m_fileName; }
    bool isParsed() const { return m_parsed; }
    bool isBusy() const { return m_busy; }

    // The two lines of a preview row.
    static QString rowTitle(const ably::AblyOrderRecord& r);
    static QString rowSubtitle(const ably::AblyOrderRecord& r);

signals:
    void parseFinished();

private:
    void refresh();
    void closeDialog();

    QPointer<OrderLogic> m_logic;
    QPointer<ProductLogic> m_products;
    QPointer<QWidget> m_page;
    std::function<QString()> m_picker;

    AblyDropZone* m_dropZone;
    QToolButton* m_close;
    QLabel* m_readyTag;
    QStackedWidget* m_previewStack;
    QLabel* m_placeholder;
    RecordListView* m_list;
    RecordListModel<ably::AblyOrderRecord, QString>* m_model;
    QPushButton* m_closeText;
    QPushButton* m_upload;
    QTimer* m_progressTimer;

    QString m_fileName;
    QList<ably::AblyOrderRecord> m_records;
    bool m_parsed = false;
    bool m_busy = false;
    bool m_uploading = false;
    std::shared_ptr<ably::ParseControl> m_control;
};
