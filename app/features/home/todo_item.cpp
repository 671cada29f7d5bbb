/*
 * Shows a memo card that switches between a read-only label and a text editor, both kept in one
 * stacked widget. m_isEditing decides which one is in use, and the toggle text, the label content
 * and the handling of clicks all follow it. Stored text comes in through setMemo() and edited text
 * goes out through the save callback when _toggleEdit() ends an edit. A click on the memo starts
 * an edit just as the button does.
 */
#include "todo_item.h"

#include "core/ui/theme.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QColor kPurple = QColor::fromRgba(0xFF6750A4);
const QColor kLilac = QColor::fromRgba(0xFFF3EDF7);
const QColor kLilacButton = QColor::fromRgba(0xFFE8DEF8);
const QColor kGrey = QColor::fromRgb(0x9E, 0x9E, 0x9E);
const QColor kDark = QColor::fromRgb(0x30, 0x30, 0x30);

// A label wraps only at break opportunities; a long unbroken run (a link, a code) gets one after
// every character, so it wraps on the card instead of widening it.
QString breakable(const QString& text) {
    constexpr int longRun = 16;
    QString out;
    out.reserve(text.size() + text.size() / 2);
    // Walking by grapheme keeps surrogate pairs and combined characters whole, so a break never
    // lands inside a visible character.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int run = 0;
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to != -1; to = graphemes.toNextBoundary()) {
        const QStringView piece = QStringView(text).mid(from, to - from);
        // White space resets the count, because the label can already wrap there.
        run = piece.front().isSpace() ? 0 : run + 1;
        out += piece;
        // Ordinary words stay untouched. A run of 20 characters gets a zero-width space after the
        // 16th and after each of the four that follow, five in all.
        if (run >= longRun)
            out += QChar(0x200B);
        from = to;
    }
    return out;
}

// A label that elides its text to its width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Use this instead of setText(): the next resize writes the label again from m_full, which
    // would discard text set directly.
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        refresh();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refresh();
    }

private:
    void refresh() {
        // Calls the base setText() with the shortened copy and leaves m_full whole, so the text
        // grows back when the label gets wider.
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width())));
    }
    QString m_full;
};
} // namespace

TodoItem::TodoItem(QString title, const QIcon& icon, std::function<void(QString)> onSave, QWidget* parent)
    : QFrame(parent)
    , m_titleText(std::move(title))
    , m_onSave(std::move(onSave))
    , m_stamp(new ElidedLabel(this))
    , m_toggle(new QPushButton(this))
    , m_body(new QStackedWidget(this))
    , m_memoScroll(new QScrollArea(m_body))
    , m_memo(new QLabel())
    , m_editor(new QPlainTextEdit(m_body)) {
    setObjectName(QStringLiteral("todoItem"));
    setStyleSheet(
        QStringLiteral("#todoItem { background: white; border: 1px solid #E6E6E6; border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* iconBox = new QLabel(this);
    iconBox->setPixmap(icon.pixmap(14, 14));
    iconBox->setFixedSize(26, 26);
    iconBox->setAlignment(Qt::AlignCenter);
    iconBox->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(kLilac.name()));
    header->addWidget(iconBox, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    auto* titleLabel = new ElidedLabel(this);
    titleLabel->setObjectName(QStringLiteral("todoTitle"));
    titleLabel->setFont(theme::font(11, true));
    // An explicit minimum replaces the one derived from the text, so the column can become
    // narrower than the title and the eliding takes effect.
    titleLabel->setMinimumWidth(10);
    titleLabel->setFullText(m_titleText);
    titles->addWidget(titleLabel);
    m_stamp->setObjectName(QStringLiteral("todoStamp"));
    m_stamp->setFont(theme::font(9));
    m_stamp->setMinimumWidth(10);
    m_stamp->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.name()));
    titles->addWidget(m_stamp);
    header->addLayout(titles, 1);
    m_toggle->setObjectName(QStringLiteral("todoToggle"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFont(theme::font(10, true));
    connect(m_toggle, &QPushButton::clicked, this, &TodoItem::_toggleEdit);
    header->addWidget(m_toggle, 0, Qt::AlignTop);
    layout->addLayout(header);

    layout->addSpacing(8);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::divider.name()));
    layout->addWidget(divider);
    layout->addSpacing(8);

    m_memo->setObjectName(QStringLiteral("todoMemo"));
    m_memo->setWordWrap(true);
    m_memo->setFont(theme::font(12));
    m_memo->setTextInteractionFlags(Qt::NoTextInteraction);
    // Keeps markup typed into a memo visible as plain characters instead of having it rendered.
    m_memo->setTextFormat(Qt::PlainText);
    // The label was created without a parent; the scroll area takes ownership of it here.
    m_memoScroll->setWidget(m_memo);
    // Makes the label follow the width of the viewport, which word wrap needs because horizontal
    // scrolling is off.
    m_memoScroll->setWidgetResizable(true);
    m_memoScroll->setFrameShape(QFrame::NoFrame);
    m_memoScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memoScroll->viewport()->setCursor(Qt::PointingHandCursor);
    // The card's white shows through the memo's scroll area.
    m_memoScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_memoScroll->viewport()->setAutoFillBackground(false);
    // Both objects are watched because the label lies over the viewport, and a click may reach
    // either of them.
    m_memoScroll->viewport()->installEventFilter(this);
    m_memo->installEventFilter(this);
    m_editor->setObjectName(QStringLiteral("todoEditor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(theme::font(12));
    m_editor->setPlaceholderText(QStringLiteral("아이디어를 적어보세요"));
    m_body->addWidget(m_memoScroll);
    m_body->addWidget(m_editor);
    layout->addWidget(m_body, 1);

    // Gives the card its "no record" stamp and empty-memo text before any data arrives.
    setMemo(QString(), QString());
    styleToggle();
}

// Returns the clickable viewport of the memo, not the stacked widget called m_body.
QWidget* TodoItem::body() const {
    return m_memoScroll->viewport();
}

// Reads the editor, so during an edit this is the unsaved draft and not the stored memo.
QString TodoItem::text() const {
    return m_editor->toPlainText();
}

void TodoItem::setMemo(const QString& memo, const QString& updatedAt) {
    // Equal strings alone do not end the call: m_hasData must also be set, so the first call fills
    // in the card even with empty strings.
    if (memo == m_memoText && updatedAt == m_updatedAt && m_hasData)
        return;
    m_hasData = true;
    m_updatedAt = updatedAt;
    // The cast holds because the constructor creates m_stamp as an ElidedLabel. That type is local
    // to this file, so m_stamp must not be given another kind of label.
    static_cast<ElidedLabel*>(m_stamp)->setFullText(_formatDate(updatedAt));
    m_memoText = memo;
    // A memo that arrives during an edit updates the stored text and the stamp but leaves the
    // draft alone. Outside an edit, equal text is not set again, since setPlainText() would reset
    // the cursor and the undo history.
    if (!m_isEditing && m_editor->toPlainText() != memo)
        m_editor->setPlainText(memo);
    showMemo();
}

void TodoItem::setSaving(bool saving) {
    m_toggle->setEnabled(!saving);
}

void TodoItem::showMemo() {
    const QString shown = m_isEditing ? m_editor->toPlainText() : m_memoText;
    m_memo->setText(shown.isEmpty() ? QStringLiteral("아직 없어요") : breakable(shown));
    const int empty = shown.isEmpty() ? 1 : 0;
    if (empty == m_shownEmpty)
        return;
    // Restyled only when the card switches between a memo and none: style sheets are costly.
    m_shownEmpty = empty;
    m_memo->setAlignment(empty ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    m_memo->setStyleSheet(QStringLiteral("color: %1;").arg(empty ? kGrey.name() : kDark.name()));
}

void TodoItem::styleToggle() {
    m_toggle->setText(m_isEditing ? QStringLiteral("저장") : QStringLiteral("수정"));
    m_toggle->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: %2; border: none; border-radius: 8px; padding: 3px 10px; }")
            .arg(m_isEditing ? kPurple.name() : QStringLiteral("#616161"),
                 m_isEditing ? kLilacButton.name() : QStringLiteral("#EEEEEE")));
}

// The same slot starts and ends an edit, depending on m_isEditing.
void TodoItem::_toggleEdit() {
    if (m_isEditing) {
        const QString text = m_editor->toPlainText();
        // Cleared before styleToggle() and showMemo(), because both read it to choose what they
        // show.
        m_isEditing = false;
        m_editor->clearFocus();
        // The new text is shown at once, without waiting for the outcome of the save.
        m_memoText = text;
        m_body->setCurrentWidget(m_memoScroll);
        styleToggle();
        showMemo();
        // Called last, so the card is already back in reading mode if the callback calls into it.
        // It runs even when the text was not changed.
        if (m_onSave)
            m_onSave(text);
        return;
    }
    m_isEditing = true;
    m_body->setCurrentWidget(m_editor);
    styleToggle();
    // Focus once the editor is shown; skipped when editing ended (or the card went) meanwhile.
    QTimer::singleShot(50, this, [this] {
        if (!m_isEditing)
            return;
        m_editor->setFocus();
        m_editor->moveCursor(QTextCursor::End);
    });
}

QString TodoItem::_formatDate(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("기록 없음");
    // Accepts ISO 8601 text with or without milliseconds; surrounding spaces are trimmed first.
    const QDateTime moment = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid())
        return QStringLiteral("날짜 오류");
    static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    // A moment marked as UTC is shifted to the system's time zone: 01:30 becomes 10:30 at UTC+9.
    // The fixed locale gives Korean weekday names whatever the system language is.
    return korean.toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd(ddd) HH:mm"));
}

// Only a left-button release outside an edit counts, so a click here can start an edit but never
// save one. Returning true stops the release from being handled any further.
bool TodoItem::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_memoScroll->viewport() || watched == m_memo) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_isEditing) {
        _toggleEdit();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
