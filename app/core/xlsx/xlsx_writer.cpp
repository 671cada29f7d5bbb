/*
 * Collects a workbook as formats and per-sheet operations in memory, then turns it into xlsx bytes
 * by running a child program. The cell and layout calls go through a range-checked sheet lookup
 * and append a small JSON array whose first element is a one-letter code. Encoding serialises
 * everything to JSON, pipes it to the child's standard input and reads back the file the child
 * leaves in a temporary folder. A sheet must be added before anything can be written to it.
 */
#include "xlsx_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace xlsx {

// The index is the position in m_formats, and description() emits formats in that order, so the
// child resolves the same number. Equal formats are not merged.
Workbook::Format Workbook::addFormat(const CellFormat& format) {
    m_formats.push_back(format);
    return Format(m_formats.size() - 1);
}

int Workbook::addSheet(const QString& name) {
    m_sheets.push_back(Sheet{name, {}});
    return int(m_sheets.size() - 1);
}

// The reference points into m_sheets, so it must not be kept across an addSheet() call.
Workbook::Sheet& Workbook::sheet(int index) {
    if (index < 0 || index >= m_sheets.size())
        throw std::out_of_range("xlsx: no such sheet");
    return m_sheets[index];
}

void Workbook::setActive(int index) {
    // Called for its range check: a bad index throws before m_active changes.
    sheet(index);
    m_active = index;
}

void Workbook::setColumnWidth(int index, int firstColumn, int lastColumn, double width) {
    sheet(index).ops.append(QJsonArray{"w", firstColumn, lastColumn, width});
}

void Workbook::freezePanes(int index, int row, int column) {
    sheet(index).ops.append(QJsonArray{"f", row, column});
}

// The child reads elements by position, so both sides must agree on the layout: writeString(0, 2,
// 1, "Hi") appends ["s",2,1,"Hi",-1].
void Workbook::writeString(int index, int row, int column, const QString& text, Format format) {
    sheet(index).ops.append(QJsonArray{"s", row, column, text, format});
}

void Workbook::writeNumber(int index, int row, int column, double value, Format format) {
    sheet(index).ops.append(QJsonArray{"n", row, column, value, format});
}

void Workbook::writeBlank(int index, int row, int column, Format format) {
    sheet(index).ops.append(QJsonArray{"b", row, column, format});
}

void Workbook::mergeRange(int index, int firstRow, int firstColumn, int lastRow, int lastColumn,
                          const QString& text, Format format) {
    sheet(index).ops.append(QJsonArray{"m", firstRow, firstColumn, lastRow, lastColumn, text, format});
}

QByteArray Workbook::description() const {
    QJsonArray formats;
    for (const CellFormat& f : m_formats) {
        // writeDescription() looks these keys up by name. Alignments travel as enum numbers, so
        // HAlign::center is sent as 2.
        formats.append(QJsonObject{{"fill", f.fill},
                                   {"fontColor", f.fontColor},
                                   {"fontSize", f.fontSize},
                                   {"bold", f.bold},
                                   {"h", int(f.hAlign)},
                                   {"v", int(f.vAlign)},
                                   {"border", f.thinBorder},
                                   {"borderColor", f.borderColor}});
    }
    QJsonArray sheets;
    for (const Sheet& s : m_sheets)
        sheets.append(QJsonObject{{"name", s.name}, {"ops", s.ops}});
    return QJsonDocument(QJsonObject{{"formats", formats}, {"sheets", sheets}, {"active", m_active}})
        .toJson(QJsonDocument::Compact);
}

namespace {

QString writerProgram() {
    const QString fromEnv = qEnvironmentVariable("ZORV_XLSX_WRITER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // applicationDirPath() needs an application object; without one this step is skipped.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/zorv-xlsx-writer");
        if (QFileInfo::exists(beside))
            return beside;
    }
#ifdef ZORV_XLSX_WRITER_DEFAULT
    return QStringLiteral(ZORV_XLSX_WRITER_DEFAULT);
#else
    // A bare name leaves the search to QProcess, which goes through PATH.
    return QStringLiteral("zorv-xlsx-writer");
#endif
}

} // namespace

QByteArray Workbook::encode() const {
    if (m_sheets.isEmpty())
        throw std::runtime_error("xlsx: the workbook has no sheet");
    // libxlsxwriter writes only to files: the file and its scratch files live in a folder of our own.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("xlsx: cannot create a temporary folder");
    const QString path = dir.filePath(QStringLiteral("workbook.xlsx"));

    QProcess child;
    child.setProgram(writerProgram());
    child.setArguments({path});
    // Keeps stderr apart from stdout, so it can serve as the error text below.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start();
    if (!child.waitForStarted(10000))
        throw std::runtime_error("xlsx: the writer could not be started");
    child.write(description());
    // The child reads its input to the end; without this it would wait for more and never start
    // writing.
    child.closeWriteChannel();
    if (!child.waitForFinished(120000)) {
        // The second wait lets the killed process go before `child` and the folder are destroyed.
        child.kill();
        child.waitForFinished(5000);
        throw std::runtime_error("xlsx: the writer took too long");
    }
    // Checked first, because the exit code means something only after a normal exit.
    if (child.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("xlsx: the writer stopped");
    if (child.exitCode() != 0) {
        const QByteArray why = child.readAllStandardError().trimmed().left(500);
        throw std::runtime_error(why.isEmpty() ? std::string("xlsx: the workbook could not be written")
                                               : why.toStdString());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("xlsx: the written workbook cannot be read");
    // Read in full here: the folder and the file vanish when `dir` goes out of scope.
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw std::runtime_error("xlsx: the written workbook is empty");
    return bytes;
}

} // namespace xlsx
