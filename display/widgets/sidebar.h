#ifndef SIDEBAR_H
#define SIDEBAR_H

#include <QString>
#include <QWidget>

class CustomSideButton;
class QHBoxLayout;
class QPropertyAnimation;
class QVBoxLayout;

// Collapsible side panel: a 20-pixel strip with an arrow and the title turned
// on its side; a click opens the caller's content, animated, to the expanded
// width, and the collapse button above the content closes it again.
class SideBar : public QWidget
{
    Q_OBJECT

public:
    explicit SideBar(QWidget* parent = nullptr);

    void setExpandedWidth(int width);
    QWidget* contentWidget() const;
    void setTitle(const QString& title);
    void setArrowIcons(bool mirrored);

    CustomSideButton* collapseButton() const { return m_collapseButton; }
    CustomSideButton* expandButton() const { return m_expandButton; }
    bool isExpanded() const { return m_expanded; }

private slots:
    void onHideAnimFinished();
    void onHideBtnClicked();
    void onShowBtnClicked();

private:
    void followAnimatedWidth(const QVariant& value);

    CustomSideButton* m_collapseButton = nullptr;
    CustomSideButton* m_expandButton = nullptr;
    QWidget* m_content = nullptr;
    QHBoxLayout* m_mainLayout = nullptr;
    QVBoxLayout* m_stripColumn = nullptr;
    QVBoxLayout* m_panelColumn = nullptr;
    QPropertyAnimation* m_expandAnimation = nullptr;
    QPropertyAnimation* m_collapseAnimation = nullptr;
    int m_expandedWidth = 100;
    bool m_expanded = false;
};

#endif // SIDEBAR_H
