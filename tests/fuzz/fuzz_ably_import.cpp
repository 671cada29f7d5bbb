// libFuzzer target over an Ably order file: the style repair, then the xlsx / xls read and the records.
// Whatever the bytes, the import ends in records or an exception, never a crash, a hang or a memory blow-up.
#include "core/xlsx/ably_excel.h"
#include "core/xlsx/xls_reader.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    xlsx::ReadLimits limits;
    limits.maxEntryBytes = 64ll * 1024 * 1024; // keep each run within the fuzzer's memory budget
    limits.maxTotalBytes = 128ll * 1024 * 1024;
    limits.maxRows = 20000;
    try {
        const auto records = ably::parseAblyExcelBytesNow(bytes, nullptr, limits);
        (void)ably::ablyRecordsJson(records);
    } catch (const std::exception&) {
    }
    // The import reads .xls in a child process; the BIFF reader itself runs here, under the sanitizers.
    if (xlsx::looksLikeXls(bytes)) {
        struct Sink final : xlsx::RowSink {
            bool row(int, std::int64_t, const xlsx::RowCells&) override { return true; }
        } sink;
        try {
            xlsx::readBiff(bytes, sink, limits);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
