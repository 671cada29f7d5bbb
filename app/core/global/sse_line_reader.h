#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Splits an event-stream body into lines as bytes arrive. Line ends are LF, CR or CR LF, also when
// a CR LF is split across two chunks. Each line is decoded as UTF-8 only once it is complete, so a
// character split across chunks is whole; malformed UTF-8 is an error.
class SseLineReader {
public:
    struct Result {
        QStringList lines;
        bool malformed = false;
    };

    Result feed(const QByteArray& chunk);
    // The end of the body: a last line without a line end.
    Result finish();

private:
    Result take(bool atEnd);

    QByteArray m_buffer;
    bool m_skipLf = false;
};
