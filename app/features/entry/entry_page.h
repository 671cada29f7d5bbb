/*
 * Declares a page that holds the widgets and the current mode, while its EntryLogic holds the
 * loading flag, error marks and message; rebuild joins the two into what is shown.
 */
#pragma once

#include <QWidget>

class EntryLogic;
class QLabel;
class QLineEdit;
class QPushButton;
class Spinner;

// Sign-in and registration screen; the first screen of every run and the one every sign-out returns to.
class EntryPage : public QWidget {
    Q_OBJECT
public:
    // An empty message means no notice; otherwise it opens once as an alert after the first show.
    explicit EntryPage(const QString& message = QString(), QWidget* parent = nullptr);

    EntryLogic* logic() const { return m_logic; }
    bool isLoginMode() const { return m_isLoginMode; }

    QLineEdit* idField() const { return m_id; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* mainButton() const { return m_main; }
    QPushButton* modeButton() const { return m_mode; }
    QLabel* banner() const { return m_banner; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void placeBanner();
    void onMainPressed();
    void onModePressed();

    QString m_openingMessage;
    bool m_openingShown = false;
    // Decides whether the main button calls login or regist.
    bool m_isLoginMode = true;
    EntryLogic* m_logic;
    QWidget* m_form;
    QLineEdit* m_id;
    QLineEdit* m_password;
    QPushButton* m_main;
    Spinner* m_spinner;
    QPushButton* m_mode;
    QLabel* m_banner;
};
