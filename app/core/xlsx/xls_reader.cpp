/*
 * Turns a legacy workbook into sink rows by way of a separate reader program. readXls writes the
 * bytes to a temporary file, starts the child under resource limits and polls its output until it
 * exits. xlsRowLine is the encoding half of the line protocol and the take lambda in readXls the
 * decoding half, so the two must change together. Rows reach the sink while the child still runs,
 * so an exception can follow rows already delivered.
 */
#include "xls_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include <sys/resource.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace xlsx {

bool looksLikeXls(const QByteArray& bytes) {
    static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // The size test comes first so that memcmp cannot read past a shorter input.
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), signature, 8) == 0;
}

void readXlsDirect(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits) {
    readBiff(bytes, sink, limits);
}

QByteArray xlsRowLine(int sheetIndex, std::int64_t rowIndex, const RowCells& cells) {
    QJsonArray out;
    for (const CellValue& c : cells) {
        switch (c.kind) {
        case CellValue::Kind::none:
            // An empty cell still takes a slot, because a cell's column is nothing but its
            // position in the array.
            out.append(QJsonValue::Null);
            break;
        case CellValue::Kind::number:
            out.append(c.number);
            break;
        case CellValue::Kind::boolean:
            out.append(c.number != 0);
            break;
        case CellValue::Kind::text:
            out.append(QString::fromUtf8(c.text));
            break;
        case CellValue::Kind::dateTime:
            // The object wrapper is what tells a date-time from plain text when the line is
            // decoded.
            out.append(QJsonObject{{"d", QString::fromUtf8(c.text)}});
            break;
        }
    }
    // JSON escapes line breaks inside strings and the compact form adds none, so the final newline
    // is the only one and can end the row.
    return QJsonDocument(QJsonObject{{"s", sheetIndex}, {"r", qint64(rowIndex)}, {"c", out}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

namespace {

QString readerProgram() {
    const QString fromEnv = qEnvironmentVariable("ZORV_XLS_READER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // applicationDirPath needs an application object, so this place is tried only when one exists.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/zorv-xls-reader");
        if (QFileInfo::exists(beside))
            return beside;
    }
#ifdef ZORV_XLS_READER_DEFAULT
    return QStringLiteral(ZORV_XLS_READER_DEFAULT);
#else
    return QStringLiteral("zorv-xls-reader");
#endif
}

} // namespace

// The address sanitizer reserves terabytes of address space for its shadow memory: under it the reader
// cannot start with an address-space limit, so sanitizer builds keep the CPU limit only.
#if defined(__SANITIZE_ADDRESS__)
#define ZORV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZORV_ADDRESS_SANITIZER
#define ZORV_ADDRESS_SANITIZER 0
#endif

void readXls(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits) {
    QTemporaryFile file;
    // The child opens the file by name, so the bytes must be flushed out of this process first.
    // The object lives to the end of the function and removes the file on each way out.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("xls: cannot write a temporary file");

    QProcess child;
    child.setProgram(readerProgram());
    child.setArguments(
        {file.fileName(), QString::number(limits.maxRows), QString::number(limits.maxColumns)});
    // Standard output carries only row lines; error text mixed into it would break the decoding.
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before the reader program is executed, so the limits do not touch this
    // process. Only plain system calls belong here.
    child.setChildProcessModifier([] {
#if !ZORV_ADDRESS_SANITIZER
        const rlimit memory{1024ull * 1024 * 1024, 1024ull * 1024 * 1024};
        setrlimit(RLIMIT_AS, &memory);
#endif
        // CPU seconds, not elapsed time: a child that merely sleeps uses none, which is why the
        // loop below keeps its own clock. Exceeding it ends the child by a signal, seen below as
        // an abnormal exit.
        const rlimit cpu{60, 60};
        setrlimit(RLIMIT_CPU, &cpu);
    });
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(10000))
        throw std::runtime_error("xls: the reader could not be started");

    QByteArray pending;
    bool stopped = false;
    // Decodes the complete lines in pending and leaves an unfinished tail for the next call, since
    // a read can end in the middle of a row.
    const auto take = [&](bool all) {
        for (;;) {
            const qsizetype end = pending.indexOf('\n');
            if (end < 0)
                break;
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            // Once the sink has asked to stop, lines are still taken out but dropped, so the child
            // can write on and finish instead of blocking on a full pipe.
            if (stopped)
                continue;
            const QJsonObject row = QJsonDocument::fromJson(line).object();
            RowCells cells;
            for (const QJsonValue& v : row.value("c").toArray()) {
                CellValue c;
                // The JSON type alone gives the cell kind; null matches no branch and leaves a
                // default cell in its column.
                if (v.isDouble()) {
                    c.kind = CellValue::Kind::number;
                    c.number = v.toDouble();
                } else if (v.isBool()) {
                    c.kind = CellValue::Kind::boolean;
                    c.number = v.toBool() ? 1 : 0;
                } else if (v.isString()) {
                    c.kind = CellValue::Kind::text;
                    c.text = v.toString().toStdString();
                } else if (v.isObject()) {
                    c.kind = CellValue::Kind::dateTime;
                    c.text = v.toObject().value("d").toString().toStdString();
                }
                cells.push_back(std::move(c));
            }
            if (!sink.row(row.value("s").toInt(), row.value("r").toInteger(), cells))
                stopped = true;
        }
        (void)all;
    };
    QElapsedTimer clock;
    clock.start();
    while (child.state() != QProcess::NotRunning) {
        if (clock.elapsed() > 120000) {
            child.kill();
            child.waitForFinished(5000);
            throw Unreadable("xls: the reader took too long");
        }
        // Waits at most 200 ms, so the time limit above is checked even when the child prints
        // nothing.
        child.waitForReadyRead(200);
        pending += child.readAllStandardOutput();
        // Measures the unfinished line plus what has just arrived, not the whole output, because
        // take empties out complete lines each round.
        if (pending.size() > 256 * 1024 * 1024) {
            child.kill();
            child.waitForFinished(5000);
            throw Unreadable("xls: the reader's output is too large");
        }
        take(false);
    }
    // Collects what the child wrote between the last read and its exit.
    pending += child.readAllStandardOutput();
    take(true);
    // Checked before the exit code, which means something only after a normal exit.
    if (child.exitStatus() != QProcess::NormalExit)
        throw Unreadable("xls: the file could not be read (the reader stopped)");
    if (child.exitCode() != 0) {
        const QByteArray why = child.readAllStandardError().trimmed().left(500);
        // Matches the message text the child prints for a TooLarge error; rewording it on one side
        // would turn that error into Unreadable.
        if (why.startsWith("too many rows"))
            throw TooLarge("too many rows");
        throw Unreadable(why.isEmpty() ? std::string("xls: the file could not be read") : why.toStdString());
    }
}

} // namespace xlsx
