#include "sse_line_reader.h"

#include <QStringDecoder>

namespace {
bool decodeLine(const QByteArray& bytes, QString& out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

SseLineReader::Result SseLineReader::feed(const QByteArray& chunk)
{
    m_buffer.append(chunk);
    return take(false);
}

SseLineReader::Result SseLineReader::finish()
{
    return take(true);
}

SseLineReader::Result SseLineReader::take(bool atEnd)
{
    Result result;
    qsizetype start = 0;
    if (m_skipLf && !m_buffer.isEmpty()) {
        if (m_buffer.at(0) == '\n')
            start = 1;
        m_skipLf = false;
    }
    for (qsizetype i = start; i < m_buffer.size(); ++i) {
        const char c = m_buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        QString line;
        if (!decodeLine(m_buffer.mid(start, i - start), line)) {
            result.malformed = true;
            m_buffer.clear();
            return result;
        }
        result.lines << line;
        if (c == '\r') {
            if (i + 1 < m_buffer.size()) {
                if (m_buffer.at(i + 1) == '\n')
                    ++i;
            } else {
                m_skipLf = true; // the LF of a CR LF may come with the next chunk
            }
        }
        start = i + 1;
    }
    m_buffer.remove(0, start);
    if (atEnd && !m_buffer.isEmpty()) {
        QString line;
        if (!decodeLine(m_buffer, line))
            result.malformed = true;
        else
            result.lines << line;
        m_buffer.clear();
    }
    return result;
}
