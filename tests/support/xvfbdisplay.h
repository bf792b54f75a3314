#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private X server for end-to-end runs of the real windows.
// The server picks a free display number itself (-displayfd), and lets in only
// clients that hold its own cookie (XAUTHORITY in environment()), so parallel
// tests never reach each other's server.
class XvfbDisplay
{
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts Xvfb and waits until xdpyinfo reaches it.
    bool start(int timeoutMs = 10000);
    void stop();

    bool isRunning() const { return m_server.state() == QProcess::Running && !m_display.isEmpty(); }
    QString display() const { return m_display; }
    // The file with this server's cookie, for XAUTHORITY.
    QString authorityFile() const;
    QString errorString() const { return m_error; }

    // The environment for a Qt program that should show its windows here.
    QProcessEnvironment environment() const;

    // Runs an X client (xwininfo, xdotool, import, ...) against this display.
    // Returns its exit code, -1 when it did not run or timed out.
    int runClient(const QString &program, const QStringList &args, QByteArray *output = nullptr,
                  int timeoutMs = 10000) const;

private:
    bool addCookie(const QString &display, const QByteArray &cookie);

    QProcess m_server;
    QTemporaryDir m_authDir;
    QString m_display;
    QString m_error;
};
