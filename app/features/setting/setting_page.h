#pragma once

#include <QWidget>

#include <functional>

class MarketType;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SettingLogic;
struct MarketStatus;

// "세팅": one card per connectable marketplace with its state, credentials and synchronisation.
class SettingPage : public QWidget {
    Q_OBJECT
public:
    enum class CardState { synchronised, needsSync, linkError, notRegistered };
    static CardState stateOf(const MarketStatus& status);

    SettingPage(SettingLogic* logic, std::function<void()> reload, QWidget* parent = nullptr);

    QWidget* _buildApiKeyCard(const MarketType& market);
    QWidget* _buildStatusRow(const QString& icon, const QString& text, const QColor& colour);
    void _showNaverDialog();
    void _showZigzagDialog();
    void _showCafe24Dialog();
    void _showSyncConfirmDialog(const MarketType& market);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Field {
        QString label;
        bool hidden;
        QString value = {};
    };
    void _showDialogWithFields(const QList<Field>& fields,
                               const std::function<void(const QStringList&)>& onSave, const QString& title);
    void rebuild();
    QWidget* _buildSenderCard();
    void senderChanged();
    void _showSenderDialog();

    SettingLogic* m_logic;
    QVBoxLayout* m_cards;
    QLabel* m_senderText = nullptr;
    QToolButton* m_refresh;
};
