/*
 * Regroups a line edit's digits in threes after each user edit. Qt's textEdited signal leads to
 * onEdited(), which passes the text to the static format() and writes the result back. Writing
 * back uses setText(), which emits textChanged but not textEdited, so the handler does not call
 * itself.
 */
#include "thousands_separator_input_formatter.h"

#include <QLineEdit>

ThousandsSeparatorInputFormatter::Value ThousandsSeparatorInputFormatter::format(const QString&,
                                                                                 const QString& newText) {
    if (newText.isEmpty())
        return {QString(), -1};
    QString digits;
    for (const QChar c : newText)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (digits.isEmpty())
        return {QString(), 0};
    digits.truncate(maxDigits);
    const qint64 value = digits.toLongLong();
    // Going through the number drops leading zeros: "007" becomes "7".
    QString plain = QString::number(value);
    QString grouped;
    for (int i = 0; i < plain.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 before index 1
        // and index 4.
        if (i > 0 && (plain.size() - i) % 3 == 0)
            grouped.append(QLatin1Char(','));
        grouped.append(plain.at(i));
    }
    return {grouped, int(grouped.size())};
}

ThousandsSeparatorInputFormatter* ThousandsSeparatorInputFormatter::attach(QLineEdit* field) {
    return new ThousandsSeparatorInputFormatter(field);
}

ThousandsSeparatorInputFormatter::ThousandsSeparatorInputFormatter(QLineEdit* field)
    : QObject(field)
    , m_field(field)
    , m_last(field->text()) {
    connect(field, &QLineEdit::textEdited, this, &ThousandsSeparatorInputFormatter::onEdited);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { m_last = t; });
}

void ThousandsSeparatorInputFormatter::onEdited(const QString& text) {
    const Value v = format(m_last, text);
    if (v.text != text) {
        const int cursor = v.cursor >= 0 ? v.cursor : m_field->cursorPosition();
        m_field->setText(v.text);
        m_field->setCursorPosition(std::min<int>(cursor, v.text.size()));
    } else if (v.cursor >= 0) {
        m_field->setCursorPosition(v.cursor);
    }
    m_last = v.text;
}
