#pragma once

#include <QFrame>
#include <QIcon>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// One memo card: title and stamp, "수정"/"저장", and the memo or its editor.
class TodoItem : public QFrame {
    Q_OBJECT
public:
    TodoItem(QString title, const QIcon& icon, std::function<void(QString)> onSave,
             QWidget* parent = nullptr);

    // New data from the owner; while editing, the typed text stays.
    void setMemo(const QString& memo, const QString& updatedAt);
    // While the card's save runs, "수정" waits: editing again meanwhile could lose the newer text.
    void setSaving(bool saving);

    QString title() const { return m_titleText; }
    QString text() const;
    bool isEditing() const { return m_isEditing; }
    QPushButton* toggleButton() const { return m_toggle; }
    QLabel* stampLabel() const { return m_stamp; }
    QLabel* memoLabel() const { return m_memo; }
    QPlainTextEdit* editor() const { return m_editor; }
    QWidget* body() const;

    void _toggleEdit();
    static QString _formatDate(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMemo();
    void styleToggle();

    QString m_titleText;
    std::function<void(QString)> m_onSave;
    QString m_memoText;
    QString m_updatedAt;
    bool m_hasData = false;
    int m_shownEmpty = -1;
    bool m_isEditing = false;
    QLabel* m_stamp;
    QPushButton* m_toggle;
    QStackedWidget* m_body;
    QScrollArea* m_memoScroll;
    QLabel* m_memo;
    QPlainTextEdit* m_editor;
};
