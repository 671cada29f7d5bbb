#pragma once

// A small pull scanner for the XML parts of a spreadsheet. It never reads past the end of its input: a tag
// cut short is an error, not a guess. It decodes no DTD (spreadsheet parts have none; a declaration is
// skipped and its entities are never expanded), and it knows elements by their local name, so "x:row" and
// "row" are the same.

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xlsx::xml {

// A part that is not well-formed where it matters to us.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Token {
    enum class Kind { open, close, empty, text, cdata, end };
    Kind kind = Kind::end;
    std::string_view name;  // tags: the local name
    std::string_view attrs; // open and empty tags: the raw attribute text
    std::string_view text;  // text (raw, entities still in) and CDATA (as is)
};

class Scanner {
public:
    explicit Scanner(std::string_view input)
        : m_s(input) {}

    // The next token; `end` once the input is used up.
    Token next() {
        Token t;
        const size_t n = m_s.size();
        const char* base = m_s.data();
        // Declarations, comments and processing instructions are skipped in a loop, not by recursion: a
        // part made of a million comments must not take a million stack frames.
        for (;;) {
            if (m_pos >= n)
                return t;
            if (base[m_pos] != '<') {
                const void* lt = std::memchr(base + m_pos, '<', n - m_pos);
                const size_t stop = lt ? size_t(static_cast<const char*>(lt) - base) : n;
                t.kind = Token::Kind::text;
                t.text = m_s.substr(m_pos, stop - m_pos);
                m_pos = stop;
                return t;
            }
            if (m_pos + 1 >= n)
                throw Malformed("xml: cut short");
            const char c = base[m_pos + 1];
            if (c == '?') {
                m_pos = after("?>", m_pos + 2);
                continue;
            }
            if (c != '!')
                break;
            if (m_s.compare(m_pos, 4, "<!--") == 0) {
                m_pos = after("-->", m_pos + 4);
                continue;
            }
            if (m_s.compare(m_pos, 9, "<![CDATA[") == 0) {
                const size_t begin = m_pos + 9;
                m_pos = after("]]>", begin);
                t.kind = Token::Kind::cdata;
                t.text = m_s.substr(begin, m_pos - 3 - begin);
                return t;
            }
            skipDeclaration();
        }
        const char c = base[m_pos + 1];
        size_t i = m_pos + 1;
        bool closing = false;
        if (c == '/') {
            closing = true;
            ++i;
        }
        const size_t nameBegin = i;
        while (i < n && !isSpace(base[i]) && base[i] != '>' && base[i] != '/')
            ++i;
        if (i >= n)
            throw Malformed("xml: tag cut short");
        t.name = localName(m_s.substr(nameBegin, i - nameBegin));
        if (t.name.empty())
            throw Malformed("xml: tag without a name");
        const size_t attrsBegin = i;
        // To the '>' that ends the tag; quoted values may hold '>'.
        while (i < n && base[i] != '>') {
            if (base[i] == '"' || base[i] == '\'') {
                const void* q = std::memchr(base + i + 1, base[i], n - i - 1);
                if (!q)
                    throw Malformed("xml: attribute cut short");
                i = size_t(static_cast<const char*>(q) - base);
            }
            ++i;
        }
        if (i >= n)
            throw Malformed("xml: tag cut short");
        size_t attrsEnd = i;
        if (closing) {
            t.kind = Token::Kind::close;
        } else if (attrsEnd > attrsBegin && base[attrsEnd - 1] == '/') {
            t.kind = Token::Kind::empty;
            --attrsEnd;
        } else {
            t.kind = Token::Kind::open;
        }
        t.attrs = m_s.substr(attrsBegin, attrsEnd - attrsBegin);
        m_pos = i + 1;
        return t;
    }

    static std::string_view localName(std::string_view qualified) {
        const size_t colon = qualified.find(':');
        return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    }

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

private:
    size_t after(const char* terminator, size_t from) {
        const size_t at = m_s.find(terminator, from);
        if (at == std::string_view::npos)
            throw Malformed("xml: markup cut short");
        return at + std::strlen(terminator);
    }

    // <!DOCTYPE …> with an optional internal subset in brackets.
    void skipDeclaration() {
        int depth = 0;
        for (size_t i = m_pos + 2; i < m_s.size(); ++i) {
            const char c = m_s[i];
            if (c == '[')
                ++depth;
            else if (c == ']')
                --depth;
            else if (c == '>' && depth <= 0) {
                m_pos = i + 1;
                return;
            }
        }
        throw Malformed("xml: declaration cut short");
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

// The raw value of the attribute whose local name is `name`, or nullptr-like empty with `found` false.
inline bool attribute(std::string_view attrs, std::string_view name, std::string_view& value) {
    size_t i = 0;
    const size_t n = attrs.size();
    while (i < n) {
        while (i < n && (Scanner::isSpace(attrs[i]) || attrs[i] == '/'))
            ++i;
        const size_t nameBegin = i;
        while (i < n && attrs[i] != '=' && !Scanner::isSpace(attrs[i]))
            ++i;
        const std::string_view attrName = Scanner::localName(attrs.substr(nameBegin, i - nameBegin));
        while (i < n && Scanner::isSpace(attrs[i]))
            ++i;
        if (i >= n || attrs[i] != '=')
            return false; // not an attribute list we understand
        ++i;
        while (i < n && Scanner::isSpace(attrs[i]))
            ++i;
        if (i >= n || (attrs[i] != '"' && attrs[i] != '\''))
            return false;
        const char quote = attrs[i++];
        const size_t valueBegin = i;
        while (i < n && attrs[i] != quote)
            ++i;
        if (i >= n)
            return false;
        if (attrName == name) {
            value = attrs.substr(valueBegin, i - valueBegin);
            return true;
        }
        ++i;
    }
    return false;
}

inline void appendUtf8(std::string& out, unsigned code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// Appends `raw` with the five predefined entities and character references decoded. An unknown
// reference is kept as written.
inline void appendDecoded(std::string& out, std::string_view raw) {
    size_t i = 0;
    while (i < raw.size()) {
        const void* amp = std::memchr(raw.data() + i, '&', raw.size() - i);
        if (!amp) {
            out.append(raw.substr(i));
            return;
        }
        const size_t at = size_t(static_cast<const char*>(amp) - raw.data());
        out.append(raw.substr(i, at - i));
        const size_t semi = raw.find(';', at + 1);
        if (semi == std::string_view::npos || semi - at > 12) {
            out.push_back('&');
            i = at + 1;
            continue;
        }
        const std::string_view ref = raw.substr(at + 1, semi - at - 1);
        bool known = true;
        if (ref == "lt")
            out.push_back('<');
        else if (ref == "gt")
            out.push_back('>');
        else if (ref == "amp")
            out.push_back('&');
        else if (ref == "quot")
            out.push_back('"');
        else if (ref == "apos")
            out.push_back('\'');
        else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            unsigned code = 0;
            size_t digits = 0;
            for (size_t k = hex ? 2 : 1; k < ref.size(); ++k, ++digits) {
                const char d = ref[k];
                unsigned v;
                if (d >= '0' && d <= '9')
                    v = unsigned(d - '0');
                else if (hex && d >= 'a' && d <= 'f')
                    v = unsigned(d - 'a' + 10);
                else if (hex && d >= 'A' && d <= 'F')
                    v = unsigned(d - 'A' + 10);
                else {
                    known = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + v;
                if (code > 0x10FFFF) {
                    known = false;
                    break;
                }
            }
            if (known && digits > 0)
                appendUtf8(out, code);
            else
                known = false;
        } else {
            known = false;
        }
        if (!known) {
            out.push_back('&');
            i = at + 1;
            continue;
        }
        i = semi + 1;
    }
}

} // namespace xlsx::xml
