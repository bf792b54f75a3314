#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// One program under test; its stdout is collected line by line, its stderr
// goes to the test's log.
class ProgramRun
{
public:
    ~ProgramRun()
    {
        // SIGTERM first: parent-host then still tells its child to go.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    bool start(const QString &program, const QStringList &args, QProcessEnvironment env)
    {
        // The sanitizer build's slow unwinder on every allocation makes a
        // program with all its pages and style sheet take minutes to start;
        // the programs under test keep their leak check with the fast one.
        QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        if (lsan.contains(QLatin1String("fast_unwind_on_malloc=0"))) {
            lsan.replace(QLatin1String("fast_unwind_on_malloc=0"), QLatin1String("fast_unwind_on_malloc=1"));
            env.insert(QStringLiteral("LSAN_OPTIONS"), lsan);
        }
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, args);
        return m_process.waitForStarted(5000);
    }

    QStringList lines()
    {
        collect();
        return m_lines;
    }

    // Waits for the first line from index `from` on that matches.
    int waitForLine(const std::function<bool(const QString &)> &match, int timeoutMs, int from = 0)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            collect();
            for (int i = from; i < m_lines.size(); ++i) {
                if (match(m_lines.at(i)))
                    return i;
            }
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return -1;
            m_process.waitForReadyRead(50);
        }
    }

    int waitForLine(const QString &line, int timeoutMs, int from = 0)
    {
        return waitForLine([&line](const QString &l) { return l == line; }, timeoutMs, from);
    }

    void writeLine(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
    }

    // What the program logged so far.
    QString errorText()
    {
        collect();
        return QString::fromLocal8Bit(m_errors);
    }

    QProcess &process() { return m_process; }

private:
    void collect()
    {
        m_errors += m_process.readAllStandardError();
        m_pending += m_process.readAllStandardOutput();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            // By length: a NUL byte the program echoed stays in the line.
            m_lines << QString::fromLocal8Bit(m_pending.constData(), end);
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_errors;
    QStringList m_lines;
};
