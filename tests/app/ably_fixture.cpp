#include "ably_fixture.h"

#include "xlsx_read_back.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

#include <zlib.h>

namespace ably_fixture {

QStringList standardHeader() {
    return QString::fromUtf8(
               "결제일,상품주문번호,주문번호,상품번호,상품명,판매가,판매자상품코드,옵션정보,수량,"
               "쿠폰소진금액,"
               "결제액,쿠폰지원금,적립금지원금,주문자명,연락처,수취인명,수취인연락처,우편번호,배송지주소,"
               "주문상태,판매채널,배송메모")
        .split(QLatin1Char(','));
}

Row headerRow(const QStringList& header) {
    Row row;
    for (const auto& h : header)
        row << h;
    return row;
}

Row standardRow(const QStringList& header, const QString& orderNumber,
                const QMap<QString, QVariant>& overrides) {
    const QMap<QString, QVariant> base{
        {QString::fromUtf8("결제일"), QStringLiteral("2026-12-01 10:20:30")},
        {QString::fromUtf8("상품주문번호"), orderNumber + QStringLiteral("-P")},
        {QString::fromUtf8("주문번호"), orderNumber},
        {QString::fromUtf8("상품번호"), QStringLiteral("12345")},
        {QString::fromUtf8("상품명"), QString::fromUtf8("린넨 셔츠")},
        {QString::fromUtf8("판매가"), QStringLiteral("39,900")},
        {QString::fromUtf8("판매자상품코드"), QStringLiteral("777")},
        {QString::fromUtf8("옵션정보"), QString::fromUtf8("블랙 / M")},
        {QString::fromUtf8("수량"), QStringLiteral("1")},
        {QString::fromUtf8("쿠폰소진금액"), QStringLiteral("0")},
        {QString::fromUtf8("결제액"), QStringLiteral("36,900")},
        {QString::fromUtf8("쿠폰지원금"), QStringLiteral("1,000")},
        {QString::fromUtf8("적립금지원금"), QStringLiteral("500")},
        {QString::fromUtf8("주문자명"), QString::fromUtf8("김주문")},
        {QString::fromUtf8("연락처"), QStringLiteral("010-1111-2222")},
        {QString::fromUtf8("수취인명"), QString::fromUtf8("이수취")},
        {QString::fromUtf8("수취인연락처"), QStringLiteral("010-3333-4444")},
        {QString::fromUtf8("우편번호"), QStringLiteral("04524")},
        {QString::fromUtf8("배송지주소"), QString::fromUtf8("서울특별시 중구 세종대로 110")},
        {QString::fromUtf8("주문상태"), QString::fromUtf8("배송준비중")},
        {QString::fromUtf8("판매채널"), QString::fromUtf8("에이블리")},
        {QString::fromUtf8("배송메모"), QString::fromUtf8("문 앞에 놓아 주세요")},
        {QString::fromUtf8("수령인"), QString::fromUtf8("박수령")},
    };
    Row row;
    for (const auto& h : header) {
        QString key = h;
        key.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
        row << (overrides.contains(h) ? overrides.value(h) : base.value(key));
    }
    return row;
}

QByteArray write(const QList<Sheet>& sheets, const Options& options) {
    QJsonArray sheetList;
    for (const auto& sheet : sheets) {
        QJsonArray rows;
        for (const auto& row : sheet.rows) {
            QJsonArray cells;
            for (const auto& v : row) {
                if (!v.isValid())
                    cells.append(QJsonValue::Null);
                else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int ||
                         v.typeId() == QMetaType::LongLong)
                    cells.append(v.toDouble());
                else
                    cells.append(v.toString());
            }
            rows.append(cells);
        }
        sheetList.append(QJsonObject{{"name", sheet.name}, {"rows", rows}});
    }
    const QJsonObject spec{
        {"dateFormat", options.dateFormat}, {"secondFormat", options.secondFormat}, {"sheets", sheetList}};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.xlsx"));
    QProcess writer;
    writer.start(QStringLiteral(ABLY_XLSX_WRITER), {path});
    writer.write(QJsonDocument(spec).toJson(QJsonDocument::Compact));
    writer.closeWriteChannel();
    if (!writer.waitForFinished(60000) || writer.exitCode() != 0)
        throw std::runtime_error("fixture: the workbook writer failed: " +
                                 writer.readAllStandardError().toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture: cannot read the workbook");
    return file.readAll();
}

QByteArray entry(const QByteArray& zip, const QString& name) {
    return xlsx_read_back::entry(zip, name);
}

QByteArray replaceEntry(const QByteArray& zip, const QString& name, const QByteArray& content) {
    QByteArray copy = zip;
    QBuffer source(&copy);
    QuaZip in(&source);
    if (!in.open(QuaZip::mdUnzip))
        throw std::runtime_error("fixture: not a zip");
    QByteArray output;
    QBuffer target(&output);
    QuaZip out(&target);
    if (!out.open(QuaZip::mdCreate))
        throw std::runtime_error("fixture: cannot write a zip");
    for (bool more = in.goToFirstFile(); more; more = in.goToNextFile()) {
        QuaZipFileInfo64 info;
        in.getCurrentFileInfo(&info);
        QuaZipFile file(&in);
        file.open(QIODevice::ReadOnly);
        QByteArray data = file.readAll();
        file.close();
        if (info.name == name)
            data = content;
        QuaZipFile copyFile(&out);
        copyFile.open(QIODevice::WriteOnly, QuaZipNewInfo(info.name));
        copyFile.write(data);
        copyFile.close();
    }
    out.close();
    return output;
}

QByteArray withFormat56(const QByteArray& zip, bool keep164) {
    QByteArray styles = entry(zip, QStringLiteral("xl/styles.xml"));
    if (keep164)
        styles.replace("numFmtId=\"165\"", "numFmtId=\"56\"");
    else
        styles.replace("numFmtId=\"164\"", "numFmtId=\"56\"");
    return replaceEntry(zip, QStringLiteral("xl/styles.xml"), styles);
}

namespace {

void put16(QByteArray& out, quint32 v) {
    out.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray& out, quint32 v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

QByteArray rawDeflate(const QByteArray& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

QByteArray rawZip(const QList<RawEntry>& entries) {
    QByteArray out;
    QByteArray central;
    for (const RawEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const QByteArray stored = e.deflate ? rawDeflate(e.data) : e.data;
        const quint32 crc =
            e.crc >= 0
                ? quint32(e.crc)
                : quint32(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        const quint32 size = e.declaredSize >= 0 ? quint32(e.declaredSize) : quint32(e.data.size());
        const quint32 offset = quint32(out.size());
        const auto header = [&](QByteArray& h, bool inCentral) {
            put32(h, inCentral ? 0x02014b50 : 0x04034b50);
            if (inCentral)
                put16(h, 20);
            put16(h, 20);
            put16(h, 0x0800); // names in UTF-8
            put16(h, e.deflate ? 8 : 0);
            put16(h, 0);
            put16(h, 0x21);
            put32(h, crc);
            put32(h, quint32(stored.size()));
            put32(h, size);
            put16(h, quint32(name.size()));
            put16(h, 0);
            if (inCentral) {
                put16(h, 0);
                put16(h, 0);
                put16(h, 0);
                put32(h, 0);
                put32(h, offset);
            }
            h.append(name);
        };
        header(out, false);
        out.append(stored);
        header(central, true);
    }
    const quint32 centralAt = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    return out;
}

QList<RawEntry> handWorkbookParts(const HandWorkbook& book) {
    const QByteArray prefix = book.absoluteTargets ? "/xl/" : "";
    QByteArray rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target=")" +
        prefix + R"(worksheets/sheet1.xml"/>)";
    if (!book.sharedStrings.isNull())
        rels +=
            R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target=")" +
            prefix + R"(sharedStrings.xml"/>)";
    if (!book.styles.isEmpty())
        rels +=
            R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target=")" +
            prefix + R"(styles.xml"/>)";
    rels += "</Relationships>";
    QList<RawEntry> parts{
        {QStringLiteral("[Content_Types].xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {QStringLiteral("_rels/.rels"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
             QByteArray(book.absoluteTargets ? "/" : "") + R"(xl/workbook.xml"/></Relationships>)"},
        {QStringLiteral("xl/workbook.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
             book.workbookPr +
             R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
             book.sheetData + "</sheetData></worksheet>"},
    };
    if (!book.sharedStrings.isNull())
        parts.append(
            {QStringLiteral("xl/sharedStrings.xml"),
             R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                 book.sharedStrings + "</sst>"});
    if (!book.styles.isEmpty())
        parts.append(
            {QStringLiteral("xl/styles.xml"),
             R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                 book.styles + "</styleSheet>"});
    return parts;
}

QByteArray handWorkbook(const HandWorkbook& book) {
    return rawZip(handWorkbookParts(book));
}

} // namespace ably_fixture
