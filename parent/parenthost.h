#pragma once

#include <QProcess>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class QWindow;

// Stand-in for the parent application: starts the data logger as a child,
// embeds the window it announces and talks to it by lines on stdin/stdout.
class ParentHost : public QWidget
{
    Q_OBJECT

public:
    ParentHost(const QString &resource, const QString &childProgram, QWidget *parent = nullptr);
    ~ParentHost() override;

    bool startChild();
    // The child's exit status once it has ended; 1 when it crashed or never ran.
    int childExitCode() const { return m_childExitCode; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void readChildOutput();
    void handleChildLine(const QString &line);
    void embedChild(WId id);
    void sendLine(const QString &line);
    void stopChild();
    void note(const QString &text);

    QString m_resource;
    QString m_childProgram;
    QProcess m_child;
    QByteArray m_pending;
    WId m_embeddedId = 0;
    int m_childExitCode = 1;
    QWindow *m_foreign = nullptr; // owned by m_container
    QWidget *m_container = nullptr;
    QVBoxLayout *m_childLayout = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QLineEdit *m_input = nullptr;
};
