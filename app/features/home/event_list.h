#pragma once

#include "features/home/calendar_event.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

// A list of events (the selected day's, or the search result): a thin model, a painted delegate with
// the row's buttons, and a view that shows a grey text when the list is empty.
class EventListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_events.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    void setEvents(QList<EventPtr> events);
    const QList<EventPtr>& events() const { return m_events; }
    EventPtr eventAt(int row) const { return m_events.value(row); }

private:
    QList<EventPtr> m_events;
};

class EventListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Style { day, search };
    enum class Button { none, edit, remove };

    explicit EventListDelegate(Style style, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a row's button sits within the row rectangle.
    QRect buttonRect(const QRect& row, Button button) const;
    // The period line: "MM.dd ~ MM.dd" for a day, "yy.MM.dd ~ yy.MM.dd" in the search list.
    QString periodText(const Event& event) const;

signals:
    void editRequested(const EventPtr& event);
    void deleteRequested(const EventPtr& event);

private:
    Button buttonAt(const QRect& row, const QPoint& pos) const;
    Style m_style;
};

class EventListView : public QListView {
    Q_OBJECT
public:
    EventListView(EventListDelegate::Style style, QString emptyText, QWidget* parent = nullptr);

    EventListModel* eventModel() const { return m_model; }
    EventListDelegate* eventDelegate() const { return m_delegate; }
    QString emptyText() const { return m_emptyText; }
    // Where the button of a row is, in viewport coordinates (for clicks and tests).
    QRect buttonRect(int row, EventListDelegate::Button button) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EventListModel* m_model;
    EventListDelegate* m_delegate;
    QString m_emptyText;
};
