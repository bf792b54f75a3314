#ifndef CUSTOMMESSAGEDIALOG_H
#define CUSTOMMESSAGEDIALOG_H

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

// The program's single notification box: small, frameless, always on top,
// never blocking. Closes itself after the display time of the message shown
// last.
class CustomMessageDialog : public QDialog
{
    Q_OBJECT

public:
    enum MessageType {
        MessageWarning = 0,
        MessageError = 1,
        MessageInfo = 2,
    };

    // The first call creates the box with that parent; later calls return
    // the same box and ignore their argument.
    static CustomMessageDialog *instance(QWidget *parent = nullptr);

    void showMessage(const QString &text, int type, int autoCloseMs);
    void setIconType(int type);

private:
    explicit CustomMessageDialog(QWidget *parent);

    QLabel *m_iconLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QPushButton *m_closeButton = nullptr;
    // One timer for every message, restarted each time, so that an earlier
    // message's time never cuts a later message short.
    QTimer m_closeTimer;
};

#endif // CUSTOMMESSAGEDIALOG_H
