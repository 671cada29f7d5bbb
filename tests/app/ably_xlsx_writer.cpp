// Writes an xlsx workbook from a JSON description on stdin:
//   {"dateFormat": bool, "secondFormat": bool, "sheets": [{"name": "...", "rows": [["text", 1.5, null, ...],
//   ...]}]}
// A separate program because libxlsxwriter's minizip and QuaZip export the same symbols.
#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ably_xlsx_writer OUT.xlsx < spec.json\n");
        return 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QJsonObject spec = QJsonDocument::fromJson(in.readAll()).object();
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.use_zip64 = LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(argv[1], &options);
    if (!workbook)
        return 1;
    lxw_format* dateFormat = nullptr;
    lxw_format* otherFormat = nullptr;
    if (spec.value("dateFormat").toBool()) {
        dateFormat = workbook_add_format(workbook);
        format_set_num_format(dateFormat, "yyyy\"년\" mm\"월\" dd\"일\"");
    }
    if (spec.value("secondFormat").toBool()) {
        otherFormat = workbook_add_format(workbook);
        format_set_num_format(otherFormat, "#,##0\"원\"");
    }
    for (const auto& sheetValue : spec.value("sheets").toArray()) {
        const QJsonObject sheet = sheetValue.toObject();
        const QByteArray name = sheet.value("name").toString().toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(workbook, name.isEmpty() ? nullptr : name.constData());
        const QJsonArray rows = sheet.value("rows").toArray();
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const QJsonArray row = rows[r].toArray();
            for (qsizetype c = 0; c < row.size(); ++c) {
                lxw_format* format = c == 0 ? dateFormat : c == 1 ? otherFormat : nullptr;
                const QJsonValue v = row[c];
                if (v.isDouble())
                    worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.toDouble(), format);
                else if (v.isString())
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), v.toString().toUtf8().constData(),
                                           format);
            }
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
