#pragma once

class QHBoxLayout;
class QToolButton;

#include <QPointer>
#include <QWidget>

#include <functional>

// The layer in which the program's own dialogs open, inside the window and beneath the loading
// overlay and the web view panel.
class ModalHost : public QWidget {
    Q_OBJECT
public:
    explicit ModalHost(QWidget* window);
    ~ModalHost() override;

    static ModalHost* of(const QWidget* context);

    // Takes ownership of `dialog` and shows it centred over a dimmed window.
    void open(QWidget* dialog);
    // Opens `dialog` in the dialog layer of `page`'s window, or as a window of its own where there is none.
    static void openOrShow(QWidget* dialog, QWidget* page);
    void close(QWidget* dialog);
    void closeAll();
    QWidget* top() const;
    int count() const { return m_dialogs.size(); }

    struct Button {
        QString text;
        // Runs on press; the dialog stays open unless the action closes it. Empty: just close.
        std::function<void(QWidget* dialog)> action;
        bool primary = true;
    };
    // A titled dialog with `body` and a row of buttons. Returns the dialog (null without a host).
    static QWidget* openDialog(QWidget* context, const QString& title, QWidget* body,
                               const QList<Button>& buttons, bool centreTitle = false);
    // The title row of a dialog built by hand: an optional leading icon, the title ("dialogTitle") and at the
    // right `close` ("closeButton"), which the caller connects.
    static QHBoxLayout* titleRow(QWidget* dialog, const QString& title, QToolButton* close,
                                 QWidget* leading = nullptr);

    // A titled message box with one button that closes it.
    static QWidget* alert(QWidget* context, const QString& title, const QString& text,
                          const QString& buttonText);

signals:
    void dialogClosed(QWidget* dialog);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QList<QPointer<QWidget>> m_dialogs;
};
