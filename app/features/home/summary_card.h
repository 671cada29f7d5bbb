#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

// One figure of the dashboard: icon and caption on top, the value below; the whole card is clickable.
class SummaryCard : public QWidget {
    Q_OBJECT
public:
    SummaryCard(QString title, QIcon icon, QColor color, std::function<void()> onTap,
                QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString value() const { return m_value; }
    QColor color() const { return m_color; }
    void setValue(const QString& value);
    bool isHovered() const { return m_hovered; }

    // The value split into its number and its unit ("건" or "원"; empty when it has neither).
    static QPair<QString, QString> splitUnit(const QString& value);
    // The scale (≤ 1) at which number and unit fit `width`.
    qreal valueScale(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    QIcon m_icon;
    QColor m_color;
    std::function<void()> m_onTap;
    QString m_value = QStringLiteral("0건");
    bool m_hovered = false;
};
