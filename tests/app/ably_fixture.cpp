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

namespace ably_fixture {


QStringList standardHeader()
{
    return QString::fromUtf8("결제일,상품주문번호,주문번호,상품번호,상품명,판매가,판매자상품코드,옵션정보,수량,쿠폰소진금액,"
                             "결제액,쿠폰지원금,적립금지원금,주문자명,연락처,수취인명,수취인연락처,우편번호,배송지주소,"
                             "주문상태,판매채널,배송메모")
        .split(QLatin1Char(','));
}

Row headerRow(const QStringList& header)
{
    Row row;
    for (const auto& h : header)
        row << h;
    return row;
}

Row standardRow(const QStringList& header, const QString& orderNumber, const QMap<QString, QVariant>& overrides)
{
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

QByteArray write(const QList<Sheet>& sheets, const Options& options)
{
    QJsonArray sheetList;
    for (const auto& sheet : sheets) {
        QJsonArray rows;
        for (const auto& row : sheet.rows) {
            QJsonArray cells;
            for (const auto& v : row) {
                if (!v.isValid())
                    cells.append(QJsonValue::Null);
                else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                    cells.append(v.toDouble());
                else
                    cells.append(v.toString());
            }
            rows.append(cells);
        }
        sheetList.append(QJsonObject{{"name", sheet.name}, {"rows", rows}});
    }
    const QJsonObject spec{{"dateFormat", options.dateFormat}, {"secondFormat", options.secondFormat}, {"sheets", sheetList}};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.xlsx"));
    QProcess writer;
    writer.start(QStringLiteral(ABLY_XLSX_WRITER), {path});
    writer.write(QJsonDocument(spec).toJson(QJsonDocument::Compact));
    writer.closeWriteChannel();
    if (!writer.waitForFinished(60000) || writer.exitCode() != 0)
        throw std::runtime_error("fixture: the workbook writer failed: " + writer.readAllStandardError().toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture: cannot read the workbook");
    return file.readAll();
}

QByteArray entry(const QByteArray& zip, const QString& name)
{
    return xlsx_read_back::entry(zip, name);
}

QByteArray replaceEntry(const QByteArray& zip, const QString& name, const QByteArray& content)
{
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

QByteArray withFormat56(const QByteArray& zip, bool keep164)
{
    QByteArray styles = entry(zip, QStringLiteral("xl/styles.xml"));
    if (keep164)
        styles.replace("numFmtId=\"165\"", "numFmtId=\"56\"");
    else
        styles.replace("numFmtId=\"164\"", "numFmtId=\"56\"");
    return replaceEntry(zip, QStringLiteral("xl/styles.xml"), styles);
}

} // namespace ably_fixture
