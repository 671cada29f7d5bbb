/*
 * Checks how a keyed list model reports the difference between two record lists, and how a view
 * over it paints and handles clicks. Rows come from short text specs or a loop, go into the model
 * through setRecords, and are observed through model signals or through a delegate that logs the
 * rows it is asked to paint. Signals are recorded after the first fill, so what is counted comes
 * from the later change. The view test needs a window that can be exposed, because it counts real
 * paint calls.
 */
#include "core/ui/record_delegate.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "test_app.h"

#include <QAbstractItemModelTester>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {
struct Row {
    qint64 id = 0;
    QString text;
    bool operator==(const Row&) const = default;
};

using Model = RecordListModel<Row>;

// The first function gives the id that identifies a record across two lists, the second the value
// for a role; an unhandled role must give an invalid QVariant. The parent owns the model, so the
// tests do not delete it.
Model* makeModel(QObject* parent) {
    return new Model([](const Row& r) { return r.id; },
                     [](const Row& r, int role) -> QVariant {
                         if (role == Qt::DisplayRole)
                             return r.text;
                         if (role == Qt::UserRole)
                             return r.id;
                         return {};
                     },
                     parent);
}

// "1a 2b 3c" → rows (1,"a"), (2,"b"), (3,"c").
QList<Row> rows(const QString& spec) {
    QList<Row> out;
    // The last character is the text and what precedes it the id, so "12c" would give 12 and "c".
    for (const QString& part : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << Row{part.left(part.size() - 1).toLongLong(), part.right(1)};
    return out;
}

class CountingDelegate : public RecordDelegate {
public:
    using RecordDelegate::RecordDelegate;
    // Mutable because paintRow is const. Entries pile up until cleared, so clear just before the
    // repaint to be measured.
    mutable QList<int> painted;
    mutable QList<int> hovered;
    int rowHeight(const QModelIndex&, int) const override { return 40; }
    void paintRow(QPainter* painter, const QRect& rect, const QModelIndex& index, bool hover,
                  bool) const override {
        painted << index.row();
        if (hover)
            hovered << index.row();
        painter->drawText(rect, index.data().toString());
    }
};
} // namespace

class TstRecordList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test_app::prepare(); }

    // Matching ids at both ends stay in place; what lies between is removed and inserted as one
    // block. From "1a 2b 3c" to "3c 2b 1a" neither end matches, so 2b is replaced too. In the last
    // row the changed record is numbered 2, its place in the new list, not 1 as in the old.
    void changesAreSignalledInParts_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>(
            "changes"); // in order: c(first-last) changed, r(first-last) removed, i(...) inserted
        QTest::addRow("same list: nothing") << "1a 2b 3c" << "1a 2b 3c" << "";
        QTest::addRow("one value changed") << "1a 2b 3c" << "1a 2x 3c" << "c1-1";
        QTest::addRow("two apart, both ends kept") << "1a 2b 3c 4d" << "1x 2b 3c 4y" << "c0-0 c3-3";
        QTest::addRow("appended") << "1a 2b" << "1a 2b 3c 4d" << "i2-3";
        QTest::addRow("removed in the middle") << "1a 2b 3c 4d" << "1a 4d" << "r1-2";
        QTest::addRow("replaced middle") << "1a 2b 3c" << "1a 9z 3c" << "r1-1 i1-1";
        QTest::addRow("emptied") << "1a 2b" << "" << "r0-1";
        QTest::addRow("filled") << "" << "1a 2b" << "i0-1";
        QTest::addRow("reordered") << "1a 2b 3c" << "3c 2b 1a" << "r0-2 i0-2";
        QTest::addRow("inserted at front, tail changed") << "2b 3c" << "1a 2b 3x" << "c2-2 i0-0";
    }

    void changesAreSignalledInParts() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, changes);
        Model* model = makeModel(this);
        // Attached before the first fill, so it checks the model through both setRecords calls.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setRecords(rows(before));
        QStringList seen;
        connect(model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& a, const QModelIndex& b) {
                    seen << QStringLiteral("c%1-%2").arg(a.row()).arg(b.row());
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex&, int a, int b) { seen << QStringLiteral("r%1-%2").arg(a).arg(b); });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int a, int b) { seen << QStringLiteral("i%1-%2").arg(a).arg(b); });
        // A full reset would also end with the right records, so it has to be ruled out
        // separately.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        model->setRecords(rows(after));
        QStringList expected = changes.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Structure first, then values: compare as sets per kind.
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(seen, expected);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model->records(), rows(after));
        for (int i = 0; i < model->rowCount(); ++i) {
            QCOMPARE(model->index(i).data().toString(), rows(after).at(i).text);
            QCOMPARE(model->index(i).data(Qt::UserRole).toLongLong(), rows(after).at(i).id);
        }
        QVERIFY(!model->index(model->rowCount()).data().isValid());
    }

    void replaceRepaintsOneRow() {
        Model* model = makeModel(this);
        model->setRecords(rows("1a 2b 3c"));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        model->replace(1, Row{2, QStringLiteral("z")});
        // Row 7 is out of range for three records and must be ignored without a signal.
        model->replace(7, Row{});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(model->record(1).text, QStringLiteral("z"));
    }

    void viewPaintsOnlyVisibleRowsAndReportsClicks() {
        Model* model = makeModel(this);
        QList<Row> many;
        for (int i = 0; i < 50000; ++i)
            many << Row{i, QString::number(i)};
        model->setRecords(many);
        RecordListView view;
        auto* delegate = new CountingDelegate(&view);
        view.setItemDelegate(delegate);
        view.setModel(model);
        view.resize(400, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        delegate->painted.clear();
        view.viewport()->repaint();
        QVERIFY(!delegate->painted.isEmpty());
        // Ten rows of 40 pixels fill the 400; 12 leaves room for partly visible rows at the edges.
        QVERIFY2(delegate->painted.size() <= 12, qPrintable(QString::number(delegate->painted.size())));

        QSignalSpy clicks(delegate, &RecordDelegate::rowClicked);
        // Unscrolled, y = 95 falls in row 2 (80 to 119), 15 below its top. The reported point is
        // relative to the row.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(30, 40 * 2 + 15));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(clicks.first().at(1).toPoint(), QPoint(30, 15));

        // After a far jump the paint count must stay as small, so painting cannot start from row
        // 0.
        view.scrollTo(model->index(49990));
        delegate->painted.clear();
        view.viewport()->repaint();
        QVERIFY(delegate->painted.contains(49990));
        QVERIFY(delegate->painted.size() <= 12);
    }
};

QTEST_MAIN(TstRecordList)
#include "tst_record_list.moc"
