// Several XvfbDisplay servers at once: each on a display of its own, each
// answering the clients it starts, none answering a client that holds another
// server's cookie or none.

#include "support/xvfbdisplay.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int kServers = 6;

// xdpyinfo's exit code in this environment, -1 when it did not run.
int probe(const QProcessEnvironment &env)
{
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QStringLiteral("xdpyinfo"), QStringList());
    if (!client.waitForFinished(20000)) {
        client.kill();
        client.waitForFinished(1000);
        return -1;
    }
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
}

} // namespace

class TestXvfbDisplay : public QObject
{
    Q_OBJECT

private slots:
    void serversAreTheirOwn();
};

void TestXvfbDisplay::serversAreTheirOwn()
{
    std::vector<std::unique_ptr<XvfbDisplay>> servers;
    QStringList displays;
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(std::make_unique<XvfbDisplay>());
        QVERIFY2(servers.back()->start(20000), qPrintable(servers.back()->errorString()));
        QVERIFY(!displays.contains(servers.back()->display()));
        displays << servers.back()->display();
    }
    for (int i = 0; i < kServers; ++i) {
        const XvfbDisplay &own = *servers[i];
        const XvfbDisplay &other = *servers[(i + 1) % kServers];
        QVERIFY(own.isRunning());
        QByteArray out;
        QCOMPARE(own.runClient(QStringLiteral("xdpyinfo"), {}, &out), 0);
        QVERIFY2(out.contains(own.display().toLatin1()), out.left(200).constData());
        QCOMPARE(probe(own.environment()), 0);

        QProcessEnvironment env = own.environment();
        env.insert(QStringLiteral("DISPLAY"), other.display());
        QVERIFY2(probe(env) != 0, qPrintable(own.display() + QStringLiteral(" opened ") + other.display()));
        env = own.environment();
        env.insert(QStringLiteral("XAUTHORITY"), QStringLiteral("/dev/null"));
        QVERIFY2(probe(env) != 0, qPrintable(own.display() + QStringLiteral(" opened without a cookie")));
    }
}

QTEST_GUILESS_MAIN(TestXvfbDisplay)
#include "tst_xvfbdisplay.moc"
