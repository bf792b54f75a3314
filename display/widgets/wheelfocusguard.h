#ifndef WHEELFOCUSGUARD_H
#define WHEELFOCUSGUARD_H

#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

// The mouse wheel edits a combo box or spin box only while the user has
// clicked or tabbed into it. Over any other, the wheel scrolls the view around
// it, so scrolling a long list never changes a setting on the way. One filter
// on the application covers every such widget of the program.
class WheelFocusGuard : public QObject
{
    Q_OBJECT

public:
    // Installs one guard on the application, which owns it; before the first
    // widget is shown, so every one is covered.
    static void install(QApplication* app);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelFocusGuard(QObject* parent);

    // The editor the user gave the focus to, while it keeps it.
    QPointer<QWidget> m_userFocused;
};

#endif // WHEELFOCUSGUARD_H
