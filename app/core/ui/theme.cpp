/*
 * Picks the application font and sets it together with the base palette. apply() registers the
 * resources first, then changes QApplication's font and colours.
 */
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

// The images live in the static library; they must be registered by hand.
static void initResources() {
    // Qt does not allow this macro inside a namespace, hence the function outside theme.
    Q_INIT_RESOURCE(resources);
}

namespace theme {

QString fontFamily() {
    // Looked up once, on the first call; fonts added later do not change the answer.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& candidate : {QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Noto Sans KR"),
                                         QStringLiteral("Malgun Gothic")})
            if (families.contains(candidate))
                return candidate;
        // None of the three is installed: keep the application's own family.
        return QApplication::font().family();
    }();
    return family;
}

QFont font(int pointSize, bool bold) {
    QFont f(fontFamily());
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

void apply() {
    initResources();
    QApplication::setFont(font(10));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::WindowText, textPrimary);
    palette.setColor(QPalette::Text, textPrimary);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, textPrimary);
    QApplication::setPalette(palette);
}

} // namespace theme
