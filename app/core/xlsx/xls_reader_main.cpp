// zorv-xls-reader FILE MAX_ROWS MAX_COLUMNS: reads an .xls workbook and writes its rows to stdout as lines of
// JSON (see xlsRowLine). Runs apart from the program because the BIFF reader is not safe against hostile
// files; an error ends it with the reason on stderr and exit status 1.
#include "xls_reader.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <exception>

namespace {
class Printer final : public xlsx::RowSink {
public:
    bool row(int sheetIndex, std::int64_t rowIndex, const xlsx::RowCells& cells) override {
        const QByteArray line = xlsx::xlsRowLine(sheetIndex, rowIndex, cells);
        return std::fwrite(line.constData(), 1, size_t(line.size()), stdout) == size_t(line.size());
    }
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: zorv-xls-reader FILE MAX_ROWS MAX_COLUMNS\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "xls: cannot open the file\n");
        return 1;
    }
    xlsx::ReadLimits limits;
    limits.maxRows = QByteArray(argv[2]).toLongLong();
    limits.maxColumns = QByteArray(argv[3]).toInt();
    try {
        Printer printer;
        xlsx::readXlsDirect(file.readAll(), printer, limits);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
