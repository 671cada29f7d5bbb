#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

// Keeps a money field grouped as "1,234,567": digits only, cursor at the end after every edit.
class ThousandsSeparatorInputFormatter : public QObject {
    Q_OBJECT
public:
    // Longer digit runs are cut so the value always fits a 64-bit integer.
    static constexpr int maxDigits = 18;

    struct Value {
        QString text;
        int cursor = -1; // -1: leave where the edit put it
    };
    static Value format(const QString& oldText, const QString& newText);

    // Installs the formatter on `field`; it lives as long as the field.
    static ThousandsSeparatorInputFormatter* attach(QLineEdit* field);

private:
    explicit ThousandsSeparatorInputFormatter(QLineEdit* field);
    void onEdited(const QString& text);

    QLineEdit* m_field;
    QString m_last;
};
