// The spreadsheet writer, read back with QuaZip: texts stay texts, styles, merges, widths, panes, the active
// sheet.
#include "core/xlsx/xlsx_writer.h"
#include "xlsx_read_back.h"

#include <QtTest>

#include <stdexcept>

using xlsx::CellFormat;
namespace rb = xlsx_read_back;

// One test describes a workbook, encodes it and checks what is read back; the other gives the
// writer input it has to refuse and checks the reason.
class TestXlsxWriter : public QObject {
    Q_OBJECT
private slots:
    void writesWhatWasDescribed() {
        xlsx::Workbook book;
        CellFormat titleStyle;
        titleStyle.fill = QStringLiteral("#FFD8CE");
        titleStyle.fontColor = QStringLiteral("#000000");
        titleStyle.fontSize = 18;
        titleStyle.hAlign = CellFormat::HAlign::center;
        titleStyle.vAlign = CellFormat::VAlign::center;
        const auto title = book.addFormat(titleStyle);
        CellFormat cellStyle;
        cellStyle.thinBorder = true;
        cellStyle.borderColor = QStringLiteral("#D3D3D3");
        cellStyle.vAlign = CellFormat::VAlign::top;
        cellStyle.bold = true;
        const auto cell = book.addFormat(cellStyle);

        // Two sheets are used, with the second one active, so that a mix-up of sheet indexes or an
        // active tab left at 0 would show.
        const int first = book.addSheet(QStringLiteral("처음"));
        const int second = book.addSheet(QStringLiteral("발주서"));
        book.setActive(second);
        book.writeString(first, 0, 0, QStringLiteral("x"));
        // Rows and columns count from 0 here, while cell references count rows from 1: (0, 0) to
        // (2, 2) reads back as A1:C3.
        book.mergeRange(second, 0, 0, 2, 2, QStringLiteral("제목 (2025-01-02 09:30)"), title);
        book.setColumnWidth(second, 0, 0, 85);
        // Columns 1 to 2, both included and counted from 0, come back as widths 2 and 3, which the
        // reader counts from 1.
        book.setColumnWidth(second, 1, 2, 12);
        book.writeString(second, 3, 0, QStringLiteral("=1+1"), cell);
        book.writeString(second, 3, 1, QStringLiteral("가나다 <&>\"'"), cell);
        book.writeNumber(second, 3, 2, 42, cell);
        // A cell with a format and no content must still be written, or its border would be lost;
        // it is looked up as A5 below.
        book.writeBlank(second, 4, 0, cell);
        // Freezing at row 3, column 0 keeps three rows in place, so the scrolling part starts at
        // A4.
        book.freezePanes(second, 3, 0);

        const rb::Book back = rb::read(book.encode());
        QCOMPARE(back.sheetNames, (QStringList{QStringLiteral("처음"), QStringLiteral("발주서")}));
        QCOMPARE(back.activeTab, 1);
        const rb::Sheet& s = back.sheets[1];
        QCOMPARE(s.merges, QStringList{QStringLiteral("A1:C3")});
        QCOMPARE(s.cells["A1"].text, QStringLiteral("제목 (2025-01-02 09:30)"));
        const rb::Style& t = back.style(s.cells["A1"]);
        // Colours are stored as ARGB, so the six digits asked for come back behind an opaque FF.
        QCOMPARE(t.fill, QStringLiteral("FFFFD8CE"));
        QCOMPARE(t.fontColor, QStringLiteral("FF000000"));
        QCOMPARE(t.fontSize, 18.0);
        QCOMPARE(t.hAlign, QStringLiteral("center"));
        QCOMPARE(t.vAlign, QStringLiteral("center"));
        // The title format asked for no border, so none may leak in from the other format.
        QVERIFY(t.borderStyle.isEmpty());
        QCOMPARE(back.style(s.cells["C3"]).fill,
                 QStringLiteral("FFFFD8CE")); // the merged range carries the style

        // A text that looks like a formula is a text cell, never a formula.
        QCOMPARE(s.cells["A4"].type, QStringLiteral("s"));
        QCOMPARE(s.cells["A4"].text, QStringLiteral("=1+1"));
        // The part names count from 1, so the second sheet is sheet2.xml. The raw XML is searched
        // because the reader does not report formulas.
        QVERIFY(!rb::entry(book.encode(), QStringLiteral("xl/worksheets/sheet2.xml")).contains("<f>"));
        // The markup characters and both quotes have to survive the escaping and come back
        // unchanged.
        QCOMPARE(s.cells["B4"].text, QStringLiteral("가나다 <&>\"'"));
        QVERIFY(s.cells["C4"].isNumber());
        QCOMPARE(s.cells["C4"].text, QStringLiteral("42"));
        const rb::Style& c = back.style(s.cells["C4"]);
        QCOMPARE(c.borderStyle, QStringLiteral("thin"));
        QCOMPARE(c.borderColor, QStringLiteral("FFD3D3D3"));
        QVERIFY(c.allSidesSame);
        QVERIFY(c.bold);
        QCOMPARE(c.vAlign, QStringLiteral("top"));
        // Presence is checked first, because looking up a missing cell would quietly yield a
        // default one.
        QVERIFY(s.cells.contains("A5"));
        QCOMPARE(back.style(s.cells["A5"]).borderStyle, QStringLiteral("thin"));

        // Column widths in the writer's units (it adds the cell padding to what was asked).
        QVERIFY(s.widths.value(1) >= 85 && s.widths.value(1) < 86);
        QVERIFY(s.widths.value(2) >= 12 && s.widths.value(2) < 13);
        // Both columns were set by one call, so they must share one width.
        QCOMPARE(s.widths.value(3), s.widths.value(2));
        QCOMPARE(s.pane, QStringLiteral("A4"));
        QCOMPARE(back.sheets[0].cells["A1"].text, QStringLiteral("x"));
    }

    void refusesWhatCannotBeWritten_data() {
        // The kind picks the mistake to make, and the reason is a piece of text that the error
        // message must contain.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addRow("no sheet") << 0 << "no sheet";
        QTest::addRow("sheet name with a bracket") << 1 << "sheet name";
        QTest::addRow("row beyond the sheet") << 2 << "cell";
        QTest::addRow("one-cell merge") << 3 << "cell";
        QTest::addRow("writer program missing") << 4 << "could not be started";
    }
    void refusesWhatCannotBeWritten() {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        xlsx::Workbook book;
        // Kind 0 matches no branch and leaves the workbook without a sheet; from kind 2 on, a
        // valid sheet comes first so that only the intended mistake remains.
        if (kind == 1) {
            book.addSheet(QStringLiteral("a[1]"));
        } else if (kind >= 2) {
            const int s = book.addSheet(QStringLiteral("a"));
            // These calls stand outside the try block, so the writer has to hold the mistake back
            // until encode(). Row 2000000 lies past the 1048576 rows that a sheet can have.
            if (kind == 2)
                book.writeString(s, 2000000, 0, QStringLiteral("x"));
            if (kind == 3)
                book.mergeRange(s, 0, 0, 0, 0, QStringLiteral("x"));
        }
        if (kind == 4)
            qputenv("ZORV_XLSX_WRITER", "/nonexistent/zorv-xlsx-writer");
        // Stays empty if encode() succeeds, and the check for the reason then fails.
        QString message;
        try {
            book.encode();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        // Restored before the checks, since a failing QVERIFY2 returns at once and would leave the
        // bad path set for later tests.
        qunsetenv("ZORV_XLSX_WRITER");
        QVERIFY2(message.contains(reason), qPrintable(message));
        // No kind adds more than one sheet, so index 7 is unknown, and this mistake is reported by
        // the call itself instead of by encode().
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, book.writeString(7, 0, 0, QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestXlsxWriter)
#include "tst_xlsx_writer.moc"
