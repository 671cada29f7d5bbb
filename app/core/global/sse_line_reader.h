#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Splits an event-stream body into lines as bytes arrive. Line ends are LF, CR or CR LF, also when
// a CR LF is split across two chunks. Each line is decoded as UTF-8 only once it is complete, so a
// character split across chunks is whole; malformed UTF-8 is an error. Every byte is looked at once,
// and a line longer than kMaxLineBytes is an error before more of it is kept.
class SseLineReader {
public:
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    struct Result {
        QStringList lines;
        bool malformed = false;
        bool tooLong = false;
        bool failed() const { return malformed || tooLong; }
    };

    Result feed(const QByteArray& chunk);
    // The end of the body: a last line without a line end.
    Result finish();

    // After an error the reader takes nothing more.
    bool hasFailed() const { return m_failed; }
    // Bytes looked at so far, and bytes held for a line not yet ended.
    qint64 bytesScanned() const { return m_scanned; }
    qsizetype bytesHeld() const { return m_pending.size(); }

private:
    // Ends the line made of what is held and `tail`.
    bool takeLine(QByteArrayView tail, Result& result);
    void fail(Result& result, bool tooLong);

    QByteArray m_pending; // the start of a line whose end has not come yet
    qint64 m_scanned = 0;
    bool m_skipLf = false;
    bool m_failed = false;
};
