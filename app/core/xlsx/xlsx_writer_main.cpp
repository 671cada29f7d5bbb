// zorv-xlsx-writer OUT.xlsx < description.json: writes the workbook that xlsx::Workbook describes. Runs apart
// from the program because libxlsxwriter's zip code and QuaZip export the same symbols; an error ends it
// with the reason on stderr and exit status 1.
#include "xlsx_writer.h"

#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <vector>

namespace xlsx {

namespace {

// Returns false for an empty or malformed text and leaves *out alone, so callers skip the setter
// and the writer's default stays. "#FF8000" gives 0xFF8000, or 16744448.
bool colour(const QString& text, lxw_color_t* out) {
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#')))
        return false;
    bool ok = false;
    const uint value = QStringView(text).mid(1).toUInt(&ok, 16);
    if (ok) // the writer reads 0 as "no colour"; black has a value of its own
        *out = value == 0 ? lxw_color_t(LXW_COLOR_BLACK) : value;
    return ok;
}

QString failed(const char* what, lxw_error error) {
    return QStringLiteral("xlsx: %1: %2").arg(QLatin1String(what), QString::fromUtf8(lxw_strerror(error)));
}

} // namespace

QString writeDescription(const QByteArray& description, const QString& path) {
    QJsonParseError parseError{};
    const QJsonObject book = QJsonDocument::fromJson(description, &parseError).object();
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("xlsx: the description is not JSON");

    const QByteArray target = QFile::encodeName(path);
    // Not const, because options.tmpdir is a plain char pointer. The writer's temporary files thus
    // land next to the output file.
    QByteArray scratch = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options{};
    // With constant memory on, libxlsxwriter needs cells in row order. Off, it holds them until
    // the close, so operations may come in any order.
    options.constant_memory = LXW_FALSE;
    options.tmpdir = scratch.data();
    options.use_zip64 = LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(target.constData(), &options);
    if (!workbook)
        return QStringLiteral("xlsx: the workbook could not be created");

    QString error;
    // Entry i belongs to the i-th format of the description. The workbook owns the pointers; they
    // are dead after workbook_close().
    std::vector<lxw_format*> formats;
    for (const QJsonValue& value : book.value("formats").toArray()) {
        const QJsonObject f = value.toObject();
        lxw_format* format = workbook_add_format(workbook);
        // Shared by the three colour lookups below and read only after colour() has returned true.
        lxw_color_t c = 0;
        if (colour(f.value("fill").toString(), &c)) {
            // The background colour is what shows as the fill of a solid pattern.
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, c);
        }
        if (colour(f.value("fontColor").toString(), &c))
            format_set_font_color(format, c);
        if (f.value("fontSize").toDouble() > 0)
            format_set_font_size(format, f.value("fontSize").toDouble());
        if (f.value("bold").toBool())
            format_set_bold(format);
        // A missing key reads as 0, which is `none`, and falls to the default branch. Horizontal
        // and vertical alignment are separate properties of the format, so the second switch does
        // not undo the first.
        switch (f.value("h").toInt()) {
        case int(CellFormat::HAlign::left):
            format_set_align(format, LXW_ALIGN_LEFT);
            break;
        case int(CellFormat::HAlign::center):
            format_set_align(format, LXW_ALIGN_CENTER);
            break;
        case int(CellFormat::HAlign::right):
            format_set_align(format, LXW_ALIGN_RIGHT);
            break;
        default:
            break;
        }
        switch (f.value("v").toInt()) {
        case int(CellFormat::VAlign::top):
            format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
            break;
        case int(CellFormat::VAlign::center):
            format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
            break;
        case int(CellFormat::VAlign::bottom):
            format_set_align(format, LXW_ALIGN_VERTICAL_BOTTOM);
            break;
        default:
            break;
        }
        if (f.value("border").toBool()) {
            format_set_border(format, LXW_BORDER_THIN);
            if (colour(f.value("borderColor").toString(), &c))
                format_set_border_color(format, c);
        }
        formats.push_back(format);
    }
    // Gives nullptr, meaning no format, for -1, for a value that is not a number and for an index
    // past the end: with two formats, 2 yields nullptr.
    const auto formatAt = [&](const QJsonValue& v) -> lxw_format* {
        const int i = v.toInt(-1);
        return i >= 0 && size_t(i) < formats.size() ? formats[size_t(i)] : nullptr;
    };

    const QJsonArray sheets = book.value("sheets").toArray();
    const int active = book.value("active").toInt(-1);
    // The error test matters because a failed cell only breaks out of the inner loop; it keeps the
    // next sheets from being built.
    for (qsizetype s = 0; s < sheets.size() && error.isEmpty(); ++s) {
        const QJsonObject sheet = sheets[s].toObject();
        const QByteArray name = sheet.value("name").toString().toUtf8();
        if (!name.isEmpty()) {
            // Checked ahead of the add, which reports failure only as a null pointer; this call
            // gives a code that can be put into words, for instance for a name already used. An
            // unnamed sheet skips it and gets a default name from the writer.
            const lxw_error e = workbook_validate_sheet_name(workbook, name.constData());
            if (e != LXW_NO_ERROR) {
                error = failed("sheet name", e);
                break;
            }
        }
        lxw_worksheet* ws = workbook_add_worksheet(workbook, name.isEmpty() ? nullptr : name.constData());
        if (!ws) {
            error = QStringLiteral("xlsx: the sheet could not be added");
            break;
        }
        // An active index of -1 matches no sheet, so the writer's own choice stays.
        if (s == active)
            worksheet_activate(ws);
        for (const QJsonValue& opValue : sheet.value("ops").toArray()) {
            const QJsonArray op = opValue.toArray();
            const QString kind = op.at(0).toString();
            // Negative positions become huge unsigned ones, which the writer refuses as out of range.
            const auto row = [&](int i) { return lxw_row_t(op.at(i).toInteger()); };
            // lxw_col_t has 16 bits, so -1 turns into 65535, above the 16384 columns a sheet can
            // have.
            const auto col = [&](int i) { return lxw_col_t(op.at(i).toInteger()); };
            lxw_error e = LXW_NO_ERROR;
            if (kind == QLatin1String("s")) {
                // The temporary UTF-8 array lives until the end of the statement, so the pointer
                // holds for the whole call.
                e = worksheet_write_string(ws, row(1), col(2), op.at(3).toString().toUtf8().constData(),
                                           formatAt(op.at(4)));
            } else if (kind == QLatin1String("n")) {
                e = worksheet_write_number(ws, row(1), col(2), op.at(3).toDouble(), formatAt(op.at(4)));
            } else if (kind == QLatin1String("b")) {
                e = worksheet_write_blank(ws, row(1), col(2), formatAt(op.at(3)));
            } else if (kind == QLatin1String("m")) {
                // libxlsxwriter refuses a range of a single cell, and that ends the whole write
                // with an error.
                e = worksheet_merge_range(ws, row(1), col(2), row(3), col(4),
                                          op.at(5).toString().toUtf8().constData(), formatAt(op.at(6)));
            } else if (kind == QLatin1String("w")) {
                e = worksheet_set_column(ws, col(1), col(2), op.at(3).toDouble(), nullptr);
            } else if (kind == QLatin1String("f")) {
                // Returns nothing, so `e` keeps LXW_NO_ERROR. An unknown code also leaves it so
                // and is passed over.
                worksheet_freeze_panes(ws, row(1), col(2));
            }
            if (e != LXW_NO_ERROR) {
                error = failed("cell", e);
                break;
            }
        }
    }
    // Runs after an error too, since it is what frees the workbook. It also writes the file, hence
    // the removal below when anything failed.
    const lxw_error closed = workbook_close(workbook);
    // An earlier error wins over one from closing, as it names the first cause.
    if (error.isEmpty() && closed != LXW_NO_ERROR)
        error = failed("closing", closed);
    if (!error.isEmpty())
        QFile::remove(path);
    return error;
}

} // namespace xlsx

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorv-xlsx-writer OUT.xlsx < description.json\n");
        return 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    // readAll() returns once the other end closes the pipe, which Workbook::encode() does after
    // sending the description.
    const QString error = xlsx::writeDescription(in.readAll(), QString::fromLocal8Bit(argv[1]));
    if (!error.isEmpty()) {
        // Workbook::encode() trims this text, cuts it to 500 bytes and throws it as the
        // exception's message.
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
