#pragma once

#include <QFrame>

class QLabel;
class QTimer;

// Transient message at the bottom of the window: green success, red failure, orange warning.
class NotificationBar : public QFrame {
    Q_OBJECT
public:
    enum class Kind { success, error, warning };

    explicit NotificationBar(QWidget* window);

    // Shown only when `context` still exists; one at a time, the newest replaces the current one.
    static void show(QWidget* context, const QString& text, Kind kind, int durationMs = 4000);
    static void success(QWidget* context, const QString& text, int durationMs = 4000);
    static void error(QWidget* context, const QString& text, int durationMs = 4000);
    static void warning(QWidget* context, const QString& text, int durationMs = 4000);
    static void removeCurrent(QWidget* context);
    static NotificationBar* of(const QWidget* context);

    QString text() const;
    Kind kind() const { return m_kind; }
    bool isShowing() const { return isVisible(); }

    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void display(const QString& text, Kind kind, int durationMs);

    QLabel* m_label;
    QTimer* m_timer;
    Kind m_kind = Kind::success;
};
