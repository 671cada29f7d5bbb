#include "xls_reader.h"

#include <freexl.h>

#include <QTemporaryFile>

#include <cstring>
#include <stdexcept>
#include <string>

namespace xlsx {

bool looksLikeXls(const QByteArray& bytes)
{
    static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), signature, 8) == 0;
}

namespace {

struct Handle {
    const void* h = nullptr;
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
};

[[noreturn]] void fail(const char* what, int code)
{
    throw std::runtime_error(std::string("xls: ") + what + " (error " + std::to_string(code) + ")");
}

} // namespace

void readXls(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits)
{
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("xls: cannot write a temporary file");
    const QByteArray path = file.fileName().toLocal8Bit();

    Handle handle;
    int rc = freexl_open(path.constData(), &handle.h);
    if (rc != FREEXL_OK)
        fail("cannot open the workbook", rc);
    unsigned int sheetCount = 0;
    rc = freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
    if (rc != FREEXL_OK)
        fail("cannot read the sheet count", rc);

    for (unsigned int sheet = 0; sheet < sheetCount && sheet < 65535; ++sheet) {
        if ((rc = freexl_select_active_worksheet(handle.h, (unsigned short)sheet)) != FREEXL_OK)
            fail("cannot select a sheet", rc);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if ((rc = freexl_worksheet_dimensions(handle.h, &rows, &columns)) != FREEXL_OK)
            fail("cannot read a sheet's size", rc);
        if (rows > limits.maxRows)
            throw std::runtime_error("too many rows (more than " + std::to_string(limits.maxRows) + ")");
        const int width = std::min<int>(columns, limits.maxColumns);
        RowCells cells;
        for (unsigned int row = 0; row < rows; ++row) {
            cells.assign(size_t(width), CellValue{});
            int last = -1;
            for (int col = 0; col < width; ++col) {
                FreeXL_CellValue value;
                if ((rc = freexl_get_cell_value(handle.h, row, (unsigned short)col, &value)) != FREEXL_OK)
                    fail("cannot read a cell", rc);
                CellValue& c = cells[size_t(col)];
                switch (value.type) {
                case FREEXL_CELL_INT:
                    c.kind = CellValue::Kind::number;
                    c.number = value.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    c.kind = CellValue::Kind::number;
                    c.number = value.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    c.kind = value.type == FREEXL_CELL_DATE || value.type == FREEXL_CELL_DATETIME ||
                                     value.type == FREEXL_CELL_TIME
                                 ? CellValue::Kind::dateTime
                                 : CellValue::Kind::text;
                    c.text = value.value.text_value ? value.value.text_value : "";
                    break;
                default:
                    continue;
                }
                last = col;
            }
            if (last < 0)
                continue;
            cells.resize(size_t(last) + 1);
            if (!sink.row(int(sheet), row, cells))
                return;
        }
    }
}

} // namespace xlsx
