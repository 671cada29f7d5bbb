#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

class DispatchLogic;
class OrderLogic;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;

// The parcels waiting for a tracking number, one row each, read from the dispatch model.
class DispatchTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { market, order, receiver, items, number, state, columnCount_ };
    explicit DispatchTableModel(DispatchLogic* logic, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The model's parcels changed: rows follow.
    void reset();

private:
    QPointer<DispatchLogic> m_logic;
};

// "송장 전송": the courier of the batch, a field a barcode scanner types into (Enter gives the number to
// the chosen parcel and moves to the next one without a number), pasting two columns, and the send.
class DispatchView : public QWidget {
    Q_OBJECT
public:
    DispatchView(OrderLogic* orders, QWidget* parent = nullptr);

    QLineEdit* scanField() const { return m_scan; }
    QTableView* table() const { return m_table; }
    // The parcel a scanned number goes to; -1 when none.
    int currentRow() const;
    // What Enter in the scan field does, and what "붙여넣기" does with the clipboard's text.
    void takeScanned();
    void paste(const QString& text);

private:
    void logicChanged();
    void selectNextWithoutNumber(int from);

    QPointer<OrderLogic> m_orders;
    QPointer<DispatchLogic> m_logic;
    DispatchTableModel* m_model;
    QComboBox* m_courier;
    QLineEdit* m_scan;
    QPushButton* m_paste;
    QPushButton* m_send;
    QLabel* m_hint;
    QStackedWidget* m_stack;
    QTableView* m_table;
};
