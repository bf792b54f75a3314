/*
 * Starts a private Xvfb server with a freshly made cookie and waits until a client can use it.
 * start() writes the cookie for ":0" into an authority file in a temporary directory, launches
 * Xvfb with -displayfd, reads the display number from its stdout, adds the same cookie for that
 * number, then polls xdpyinfo until it succeeds. environment() and runClient() pass DISPLAY and
 * XAUTHORITY, so only processes given this cookie reach the server. stop() ends the server and
 * clears the display name that isRunning() also checks.
 */
#include "support/xvfbdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <unistd.h>

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::start(int timeoutMs)
{
    // Any earlier server is stopped first, so start() can be called again.
    stop();
    m_error.clear();
    const QDeadlineTimer deadline(timeoutMs);
    if (!m_authDir.isValid()) {
        m_error = QStringLiteral("no folder for the server's cookie: %1").arg(m_authDir.errorString());
        return false;
    }
    // The server loads every cookie of its file, whatever the display number: one
    // for :0 now, the same one for the number it takes once it says which.
    QFile::remove(authorityFile());
    // Sixteen random bytes from the system generator, hex-encoded to 32 characters for xauth.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray cookie = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    if (!addCookie(QStringLiteral(":0"), cookie))
        return false;
    // Separate channels keep Xvfb's stderr messages out of stdout, where -displayfd 1 makes it
    // write the display number.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // -noreset: a server resets when its last client goes, refusing connections
    // meanwhile; the readiness probe below is such a client, and the test's own
    // connection right after it would meet the reset.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"), authorityFile(),
                    QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(int(deadline.remainingTime()))) {
        m_error = QStringLiteral("Xvfb did not start: %1").arg(m_server.errorString());
        return false;
    }
    // Xvfb writes the display number it took, then a newline, once it listens.
    QByteArray number;
    while (!number.contains('\n')) {
        if (deadline.hasExpired() || m_server.state() != QProcess::Running) {
            m_error = QStringLiteral("Xvfb gave no display number: %1")
                          .arg(QString::fromLocal8Bit(m_server.readAllStandardError()));
            stop();
            return false;
        }
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    // Output "99\n" becomes the display ":99".
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    // The same cookie is added under the number the server actually took; if that fails, the
    // server is stopped.
    if (!addCookie(m_display, cookie)) {
        stop();
        return false;
    }

    // Only this server holds the cookie: an answer comes from it, and it must still run.
    while (runClient(QStringLiteral("xdpyinfo"), {}, nullptr, 2000) != 0 || m_server.state() != QProcess::Running) {
        // xdpyinfo runs with this server's display and cookie; the check repeats every 50 ms until
        // it exits with 0 while the server still runs, or the shared deadline passes.
        if (deadline.hasExpired() || m_server.state() != QProcess::Running) {
            m_error = QStringLiteral("xdpyinfo cannot reach %1").arg(m_display);
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool XvfbDisplay::addCookie(const QString &display, const QByteArray &cookie)
{
    QProcess xauth;
    // The "." argument is xauth's short name for the MIT-MAGIC-COOKIE-1 protocol.
    xauth.start(QStringLiteral("xauth"), {QStringLiteral("-q"), QStringLiteral("-f"), authorityFile(),
                                          QStringLiteral("add"), display, QStringLiteral("."),
                                          QString::fromLatin1(cookie)});
    if (!xauth.waitForFinished(10000) || xauth.exitStatus() != QProcess::NormalExit || xauth.exitCode() != 0) {
        m_error = QStringLiteral("xauth could not add the cookie for %1: %2 %3")
                      .arg(display, xauth.errorString(), QString::fromLocal8Bit(xauth.readAllStandardError()));
        // After a timeout xauth may still be running, so it is killed before its QProcess is
        // destroyed.
        if (xauth.state() != QProcess::NotRunning) {
            xauth.kill();
            xauth.waitForFinished(1000);
        }
        return false;
    }
    return true;
}

QString XvfbDisplay::authorityFile() const
{
    return m_authDir.filePath(QStringLiteral("Xauthority"));
}

void XvfbDisplay::stop()
{
    if (m_server.state() != QProcess::NotRunning) {
        // SIGTERM first; a server still running after 3 s is killed.
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(3000);
        }
    }
    // Clearing the name makes isRunning() false, and environment() then gives an empty DISPLAY.
    m_display.clear();
}

QProcessEnvironment XvfbDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("XAUTHORITY"), authorityFile());
    // Forces the xcb plugin, so the Qt program draws on this X display whatever platform it would
    // choose by default.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR"))) {
        // Without XDG_RUNTIME_DIR, a per-user folder in the temporary directory is made and
        // limited to its owner, for example runtime-1000 for uid 1000.
        const QString runtime = QDir::temp().filePath(QStringLiteral("runtime-%1").arg(::getuid()));
        if (QDir().mkpath(runtime))
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    }
    return env;
}

int XvfbDisplay::runClient(const QString &program, const QStringList &args, QByteArray *output,
                           int timeoutMs) const
{
    QProcess client;
    // The client gets the system environment with only DISPLAY and XAUTHORITY replaced, not the
    // platform and runtime values that environment() adds.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("XAUTHORITY"), authorityFile());
    client.setProcessEnvironment(env);
    client.start(program, args);
    // A client that times out is killed and reported as -1.
    if (!client.waitForFinished(timeoutMs)) {
        client.kill();
        client.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = client.readAllStandardOutput();
    // A crash also gives -1 rather than an exit code.
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
}
