/*
 * Hosts the child program in a Qt window. The child is started with the resource as its only
 * argument, and its stdout is read line by line. Each line is echoed unchanged to our stdout and
 * to the log pane. A line "WID:<decimal id>" makes its native window part of the upper area, and
 * lines typed in the input box go to the child's stdin. Every way of closing ends in stopChild,
 * which sends "exit", waits and kills only as a last resort; the child's status is kept for
 * childExitCode.
 */
#include "parent/parenthost.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace {
// Used twice in stopChild, so a child that ignores "exit" and then resists the kill holds the
// window for up to six seconds.
constexpr int kExitWaitMs = 3000;
}

ParentHost::ParentHost(const QString &resource, const QString &childProgram, QWidget *parent)
    : QWidget(parent)
    , m_resource(resource)
    , m_childProgram(childProgram)
{
    setWindowTitle(QStringLiteral("parent-host"));
    resize(760, 600);

    auto *layout = new QVBoxLayout(this);
    auto *childArea = new QWidget(this);
    childArea->setMinimumSize(600, 400);
    m_childLayout = new QVBoxLayout(childArea);
    m_childLayout->setContentsMargins(0, 0, 0, 0);
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    m_log->setMaximumHeight(90);
    m_input = new QLineEdit(this);
    m_input->setPlaceholderText(QStringLiteral("line for the child's standard input, Enter sends it"));
    layout->addWidget(childArea, 1);
    layout->addWidget(m_log);
    layout->addWidget(m_input);

    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        sendLine(m_input->text());
        m_input->clear();
    });
    connect(&m_child, &QProcess::readyReadStandardOutput, this, &ParentHost::readChildOutput);
    connect(&m_child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
        note(QStringLiteral("child error: %1").arg(m_child.errorString()));
    });
    connect(&m_child, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                note(QStringLiteral("child exited, status %1%2")
                         .arg(code)
                         .arg(status == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString()));
                // A crash counts as status 1 whatever code was reported, so a caller never sees a
                // crash as success.
                m_childExitCode = status == QProcess::NormalExit ? code : 1;
                // The host has no purpose without its child, so the window goes with it;
                // closeEvent then finds the child already ended.
                close();
            });
}

ParentHost::~ParentHost()
{
    stopChild();
}

bool ParentHost::startChild()
{
    // The child's log goes to our stderr; its stdout carries the protocol.
    m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The resource is the child's only argument; its stdin and stdout stay with the host for the
    // line protocol.
    m_child.start(m_childProgram, {m_resource});
    if (!m_child.waitForStarted(5000)) {
        note(QStringLiteral("cannot start %1: %2").arg(m_childProgram, m_child.errorString()));
        return false;
    }
    note(QStringLiteral("started %1 %2").arg(m_childProgram, m_resource));
    return true;
}

void ParentHost::closeEvent(QCloseEvent *event)
{
    // The child must leave before our window goes: its window lives inside ours.
    stopChild();
    event->accept();
}

void ParentHost::readChildOutput()
{
    // Output can end in the middle of a line, so the tail is kept for the next read. For example,
    // "WID:42\r\nab" handles "WID:42" and keeps "ab".
    m_pending += m_child.readAllStandardOutput();
    int end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // Pass the child's lines through unchanged, so scripts can read them.
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        handleChildLine(QString::fromLocal8Bit(line));
    }
}

void ParentHost::handleChildLine(const QString &line)
{
    m_log->appendPlainText(line);
    if (!line.startsWith(QLatin1String("WID:")))
        return;
    bool ok = false;
    // Only the decimal digits before the first ';' count. "WID:12345;x" gives 12345, while text
    // that is not a number, or 0, is refused.
    const qulonglong id = line.mid(4).section(QLatin1Char(';'), 0, 0).toULongLong(&ok, 10);
    if (!ok || id == 0) {
        note(QStringLiteral("bad window id line: %1").arg(line));
        return;
    }
    embedChild(WId(id));
}

void ParentHost::embedChild(WId id)
{
    // A repeated announcement of the window already held only resizes it, so the container is not
    // rebuilt.
    if (id == m_embeddedId && m_container) {
        // Shown again, perhaps at a size of its own: give it our area back.
        m_foreign->resize(m_container->size());
        return;
    }
    QWindow *foreign = QWindow::fromWinId(id);
    if (!foreign) {
        note(QStringLiteral("cannot take window %1").arg(id));
        return;
    }
    // A new id means the child made a new native window; the old one is gone.
    delete m_container;
    m_foreign = foreign;
    m_container = QWidget::createWindowContainer(foreign);
    m_childLayout->addWidget(m_container);
    m_embeddedId = id;
    note(QStringLiteral("embedded %1 into %2").arg(id).arg(winId()));
}

void ParentHost::sendLine(const QString &line)
{
    if (m_child.state() != QProcess::Running)
        return;
    // The child reads whole lines, so each send ends in '\n'.
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    if (m_child.write(bytes) != bytes.size())
        note(QStringLiteral("write to child failed: %1").arg(m_child.errorString()));
    m_log->appendPlainText(QStringLiteral("> %1").arg(line));
}

void ParentHost::stopChild()
{
    if (m_child.state() == QProcess::NotRunning)
        return;
    // The child is asked to leave with the same "exit" line a user could type, and it is killed
    // only if it is still running after kExitWaitMs.
    sendLine(QStringLiteral("exit"));
    if (!m_child.waitForFinished(kExitWaitMs)) {
        note(QStringLiteral("child did not leave after \"exit\"; killing it"));
        m_child.kill();
        m_child.waitForFinished(kExitWaitMs);
    }
}

void ParentHost::note(const QString &text)
{
    // The prefix tells the host's own notes apart from the child's lines, which share our stdout
    // unprefixed. m_log is checked because note can run while it is still null.
    const QByteArray line = "parent-host: " + text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    if (m_log)
        m_log->appendPlainText(text);
}
