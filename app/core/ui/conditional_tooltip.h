#pragma once

#include <QWidget>

class QTimer;

// Shows `child`; when `message` in bold 13 pt is wider than the room given, hovering for 300 ms
// shows the full message. Re-checked on every layout.
class ConditionalTooltip : public QWidget {
    Q_OBJECT
public:
    ConditionalTooltip(const QString& message, QWidget* child, QWidget* parent = nullptr);

    bool hasTooltip() const { return m_overflow; }
    QString message() const { return m_message; }
    // For a reused row: the same child, another message.
    void setMessage(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void recheck();

    QString m_message;
    bool m_overflow = false;
    QTimer* m_delay;
};
