#pragma once

#include <QWidget>

class QPushButton;

// The main window after sign-in. For now a frame with the header; the pages arrive with their models.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

    QPushButton* logoutButton() const { return m_logout; }

private:
    QPushButton* m_logout;
};
