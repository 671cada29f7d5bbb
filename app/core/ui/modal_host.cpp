/*
 * Keeps a stack of dialogs on one layer widget that paints a dark tint behind them. Static helpers
 * find the layer from a widget of the caller, build or adopt a dialog and pass it to open(), which
 * takes ownership and centres it. A dialog leaves through close() or by being deleted elsewhere;
 * both drop it from m_dialogs, and the layer hides once that list is empty.
 */
#include "modal_host.h"

#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

ModalHost::ModalHost(QWidget* window)
    : QWidget(window) {
    setObjectName(QStringLiteral("modalHost"));
    hide();
}

// Open dialogs go first, while the list that tracks them still exists: the base destructor would delete
// them later and their "destroyed" handler would read a list that is already gone.
ModalHost::~ModalHost() {
    const auto dialogs = m_dialogs;
    m_dialogs.clear();
    for (const QPointer<QWidget>& d : dialogs)
        if (d) {
            d->disconnect(this);
            delete d.data();
        }
}

ModalHost* ModalHost::of(const QWidget* context) {
    if (!context)
        return nullptr;
    // Only direct children of the top-level window are searched, so a host nested deeper, or one
    // in another window, is not found.
    const QWidget* root = context->window();
    return root ? root->findChild<ModalHost*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ModalHost::open(QWidget* dialog) {
    // Reparenting hides a widget, so the dialog needs its own show() below, once relayout() has
    // placed it.
    dialog->setParent(this);
    m_dialogs.append(dialog);
    connect(dialog, &QObject::destroyed, this, [this] {
        // The QPointer is already null when destroyed fires, so the entry is found by being null.
        // This covers dialogs deleted without close().
        m_dialogs.removeIf([](const QPointer<QWidget>& d) { return d.isNull(); });
        if (m_dialogs.isEmpty())
            hide();
    });
    show();
    raise();
    relayout();
    dialog->show();
    dialog->raise();
    // Typing goes to the dialog's first field, not to the screen beneath.
    if (auto* field = dialog->findChild<QLineEdit*>())
        field->setFocus();
    else
        dialog->setFocus();
}

void ModalHost::close(QWidget* dialog) {
    // A dialog that is not in the list is ignored, so a second close() emits no second signal.
    if (!m_dialogs.removeOne(dialog))
        return;
    dialog->hide();
    // Deletion waits for the event loop: the caller may be a button inside this dialog, and
    // dialogClosed still needs a live pointer.
    dialog->deleteLater();
    if (m_dialogs.isEmpty())
        hide();
    emit dialogClosed(dialog);
}

void ModalHost::closeAll() {
    // close() edits m_dialogs, so the loop walks a copy, where a dialog deleted along the way
    // reads as null.
    const auto dialogs = m_dialogs;
    for (const QPointer<QWidget>& d : dialogs)
        if (d)
            close(d);
    m_dialogs.clear();
    hide();
}

QWidget* ModalHost::top() const {
    for (auto it = m_dialogs.crbegin(); it != m_dialogs.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

void ModalHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void ModalHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ModalHost::relayout() {
    for (const QPointer<QWidget>& d : std::as_const(m_dialogs)) {
        if (!d)
            continue;
        // The hint is capped to leave 24 pixels on each side, but the minimum size beats the cap.
        // In a 1000 by 700 host a 1200 by 300 hint becomes 952 by 300 at (24, 200); in a host 380
        // wide, a minimum of 360 beats the cap of 332.
        const QSize hint = d->sizeHint().boundedTo(size() - QSize(48, 48)).expandedTo(d->minimumSize());
        d->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    }
}

QWidget* ModalHost::openDialog(QWidget* context, const QString& title, QWidget* body,
                               const QList<Button>& buttons, bool centreTitle) {
    ModalHost* host = of(context);
    if (!host) {
        // The call takes ownership of body, so it is freed here too.
        delete body;
        return nullptr;
    }
    auto* dialog = new QFrame();
    dialog->setObjectName(QStringLiteral("modalDialog"));
    dialog->setStyleSheet(QStringLiteral("#modalDialog { background: white; border-radius: 12px; }"));
    dialog->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(theme::font(14, true));
    if (centreTitle)
        titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
    if (body) {
        body->setParent(dialog);
        layout->addWidget(body);
    }
    auto* row = new QHBoxLayout();
    row->addStretch();
    QPointer<ModalHost> hostGuard(host);
    for (const Button& b : buttons) {
        auto* button = new QPushButton(b.text, dialog);
        button->setObjectName(QStringLiteral("dialogButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; padding: 8px 16px; "
                                             "border: none; background: transparent; }")
                                  .arg(b.primary ? theme::primary.name() : theme::textSecondary.name()));
        // Copied, as the caller's button list may be gone by the click. With the dialog as
        // context, the handler cannot outlive it.
        auto action = b.action;
        QObject::connect(button, &QPushButton::clicked, dialog, [hostGuard, dialog, action] {
            if (action)
                action(dialog);
            else if (hostGuard)
                hostGuard->close(dialog);
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    host->open(dialog);
    return dialog;
}

void ModalHost::openOrShow(QWidget* dialog, QWidget* page) {
    if (ModalHost* host = of(page)) {
        host->open(dialog);
        return;
    }
    // Qt::Dialog keeps it a separate window despite its parent; delete-on-close stands in for the
    // host's ownership.
    dialog->setParent(page ? page->window() : nullptr, Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

QHBoxLayout* ModalHost::titleRow(QWidget* dialog, const QString& title, QToolButton* close,
                                 QWidget* leading) {
    auto* row = new QHBoxLayout();
    if (leading) {
        row->addWidget(leading);
        row->addSpacing(8);
    }
    auto* label = new QLabel(title, dialog);
    label->setObjectName(QStringLiteral("dialogTitle"));
    label->setFont(theme::font(14, true));
    row->addWidget(label);
    row->addStretch();
    close->setObjectName(QStringLiteral("closeButton"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(close);
    return row;
}

QWidget* ModalHost::alert(QWidget* context, const QString& title, const QString& text,
                          const QString& buttonText) {
    // Has no parent yet: openDialog() either adopts the label or deletes it.
    auto* textLabel = new QLabel(text);
    textLabel->setObjectName(QStringLiteral("dialogText"));
    textLabel->setWordWrap(true);
    textLabel->setFont(theme::font(11));
    return openDialog(context, title, textLabel, {Button{buttonText, {}, true}});
}
