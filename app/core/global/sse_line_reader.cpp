/*
 * Cuts incoming byte chunks into decoded lines. feed() searches each chunk for line ends, joins
 * the first piece with what m_pending holds from earlier chunks and keeps an unfinished tail
 * there; finish() releases that tail at the end of the body. Lines completed before an error stay
 * in that call's result.
 */
#include "sse_line_reader.h"

#include <QStringDecoder>

#include <algorithm>

namespace {
bool decodeLine(QByteArrayView bytes, QString& out) {
    // Stateless makes a character cut off at the end of the line an error, rather than something
    // to wait for.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}

// The first CR or LF in [from, size), or size.
qsizetype lineEnd(const char* data, qsizetype from, qsizetype size) {
    for (qsizetype i = from; i < size; ++i)
        if (data[i] == '\n' || data[i] == '\r')
            return i;
    return size;
}
} // namespace

void SseLineReader::fail(Result& result, bool tooLong) {
    (tooLong ? result.tooLong : result.malformed) = true;
    m_failed = true;
    m_pending.clear();
    m_pending.squeeze();
}

bool SseLineReader::takeLine(QByteArrayView tail, Result& result) {
    QString line;
    bool ok;
    if (m_pending.isEmpty()) {
        ok = decodeLine(tail, line);
    } else {
        m_pending.append(tail);
        ok = decodeLine(m_pending, line);
        m_pending.clear();
    }
    if (!ok) {
        fail(result, false);
        return false;
    }
    result.lines << line;
    return true;
}

SseLineReader::Result SseLineReader::feed(const QByteArray& chunk) {
    Result result;
    // This result reports no error of its own; after a failure callers must ask hasFailed().
    if (m_failed)
        return result;
    const char* data = chunk.constData();
    const qsizetype size = chunk.size();
    qsizetype start = 0;
    // For "a\r" followed by "\nb\n", the LF is dropped here and the lines are a and b. Without
    // this an extra empty line would appear, which in an event stream ends an event.
    if (m_skipLf && size > 0) {
        if (data[0] == '\n') {
            start = 1;
            ++m_scanned;
        }
        m_skipLf = false;
    }
    while (start < size) {
        // The search stops one byte past what the line may still take.
        const qsizetype room = kMaxLineBytes - m_pending.size();
        // With 1048570 bytes held, room is 6 and 7 bytes are searched. A line end as the seventh
        // still fits; seven bytes without one mean the line is too long.
        const qsizetype limit = std::min(size, start + room + 1);
        const qsizetype end = lineEnd(data, start, limit);
        m_scanned += end - start;
        // No line end was found, so the piece is either over the limit or the rest of this chunk.
        if (end == limit) {
            if (end - start > room) {
                fail(result, true);
                return result;
            }
            m_pending.append(data + start, end - start);
            break;
        }
        ++m_scanned;
        if (!takeLine(QByteArrayView(data + start, end - start), result))
            return result;
        start = end + 1;
        if (data[end] == '\r') {
            if (start < size) {
                if (data[start] == '\n') {
                    ++start;
                    ++m_scanned;
                }
            } else {
                m_skipLf = true; // the LF of a CR LF may come with the next chunk
            }
        }
    }
    return result;
}

SseLineReader::Result SseLineReader::finish() {
    Result result;
    // An empty remainder adds no line, so a body that ends with a line end gives nothing more.
    if (!m_failed && !m_pending.isEmpty())
        takeLine({}, result);
    return result;
}
