#pragma once

#include "core/model/order_model.h"
#include "core/ui/deferred_rebuild.h"
#include "core/ui/record_list_model.h"
#include "packing_desk.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class ProductOrderLogic;
class QComboBox;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RecordListView;
class SettingLogic;
class WholeOrderLogic;

namespace packing {
QString platformLabel(const QString& platform);

// An order number and the text beside it sharing one line `width` wide (`gap` between): the number is
// never cut. The label before it goes first, then the side gives way. The heading to draw and the width
// left for the side.
struct HeadingFit {
    QString heading;
    int sideWidth = 0;
};
HeadingFit fitHeading(const QFontMetrics& metrics, const QString& label, const QString& orderNo, int width,
                      int sideWidth, int gap);
// The option text a line shows: its text, or "선택 옵션 없음".
QString optionLabel(const QJsonValue& option);
} // namespace packing

// "모든 주문", the packing desk: paid lines oldest first, allocated from the inventory, ticked into a
// packing list that is shipped or exported from the summary beside it.
class WholeOrderView : public QWidget {
    Q_OBJECT
public:
    WholeOrderView(WholeOrderLogic* logic, ProductOrderLogic* stock, SettingLogic* settings,
                   QWidget* parent = nullptr);

    QString selectedPlatform() const { return m_desk.platform(); }
    void setSelectedPlatform(const QString& platform);
    QString searchText() const;
    void setSearchText(const QString& text);
    // The packing list in ticking order.
    QList<OrderItem> selectedLines() const { return m_desk.selectedLines(); }
    bool isSelected(const QString& productOrderNo) const { return m_desk.isSelected(productOrderNo); }
    void toggleLine(const QString& productOrderNo);
    void removeLine(const QString& productOrderNo);
    void clearSelection();
    // The lines the inventory covers now, by product order number.
    QSet<QString> allocated() const { return m_desk.allocated(); }
    // The visible groups in display order.
    QList<QString> visibleOrderNumbers() const;
    // Marketplaces the selector offers, after "all".
    QStringList platformChoices() const;

    QWidget* emptyState() const { return m_emptyState; }
    QLabel* noMatchLabel() const { return m_noMatch; }
    RecordListView* list() const { return m_list; }
    QToolButton* platformButton() const { return m_platformButton; }
    QLabel* summaryCount() const { return m_summaryCount; }
    RecordListView* summaryList() const { return m_summaryList; }
    QPushButton* exportButton() const { return m_export; }
    // The spreadsheet layout chosen beside the export button (a delivery_export key).
    QComboBox* exportProfileBox() const { return m_profile; }
    QString exportProfile() const;
    QPushButton* completeButton() const { return m_complete; }
    QToolButton* resetButton() const { return m_reset; }
    void exportSelected();
    void completeSelected();

signals:
    void selectionChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild() { m_deferred.request(); }
    // New answer or stock or marketplace: allocation again, then the list.
    void rebuild();
    // Search or a tick: the visible groups from the allocation at hand.
    void refilter();
    void rebuildSummary();
    void rebuildPlatformMenu();
    void onRowClicked(int row, const QPoint& at);

    QPointer<WholeOrderLogic> m_logic;
    QPointer<ProductOrderLogic> m_stock;
    QPointer<SettingLogic> m_settings;
    PackingDesk m_desk;
    // The list row of each group, -1 when hidden.
    QList<int> m_rowOfGroup;
    bool m_groupsDirty = true;
    DeferredRebuild m_deferred{this, [this] { rebuild(); }};

    QStackedWidget* m_left;
    QWidget* m_emptyState;
    QWidget* m_listPage;
    QLineEdit* m_search;
    QToolButton* m_platformButton;
    QStackedWidget* m_listStack;
    RecordListView* m_list;
    QLabel* m_noMatch;
    RecordListModel<packing::CardRow, QString>* m_model;
    QLabel* m_summaryCount;
    QStackedWidget* m_summaryStack;
    RecordListView* m_summaryList;
    RecordListModel<packing::SummaryGroup, QString>* m_summaryModel;
    QToolButton* m_reset;
    QComboBox* m_profile;
    QPushButton* m_export;
    QPushButton* m_complete;
};
