// instrument-sim: a simulated LGX6085E mainframe on a loopback socket, for
// tests, benchmarks and demonstrations. Not part of the application.

#include "sim/siminstrument.h"
#include "sim/simlog.h"
#include "sim/simserver.h"
#include "sim/simsignalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

// Turns "slot:module" pairs into one entry per slot, with -1 for an empty slot. For example,
// "1:8,2:1,5:14" with 15 slots sets entries 0, 1 and 4 to 8, 1 and 14 and leaves the other twelve
// at -1. An empty list leaves every slot empty and still succeeds.
bool parseSlots(const QString &text, int slotCount, QVector<int> *modules, QString *error)
{
    // The -1 fill is also what lets a repeated slot be detected below.
    modules->fill(-1, slotCount);
    for (const QString &pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList f = pair.split(QLatin1Char(':'));
        bool okSlot = false;
        bool okType = false;
        const int slot = f.value(0).trimmed().toInt(&okSlot);
        const int type = f.value(1).trimmed().toInt(&okType);
        // A pair must have exactly two integer fields, so "3", "1:8:2", "16:1" with 15 slots and
        // "1:17" are all refused with a message naming the pair.
        if (f.size() != 2 || !okSlot || !okType || slot < 1 || slot > slotCount || type < 0 || type > 16) {
            *error = QStringLiteral("bad slot entry \"%1\" (slot 1-%2 : module 0-16)").arg(pair).arg(slotCount);
            return false;
        }
        // "1:8,1:2" is refused rather than letting the later pair win.
        if (modules->at(slot - 1) >= 0) {
            *error = QStringLiteral("slot %1 given twice").arg(slot);
            return false;
        }
        (*modules)[slot - 1] = type;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("instrument-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated LGX6085E data-acquisition mainframe (SCPI over TCP on 127.0.0.1).\n"
        "Prints \"LISTENING <port>\" once it listens; SIGTERM ends it. Bad flags: status 2.\n"
        "Control lines (n: a count, ON = until off, OFF); SIM:CONTROL? makes a connection exempt from all:\n"
        "  SIM:CONTROL?  SIM:SYNC?  SIM:FAULT?  SIM:FAULT:CLEAR\n"
        "  SIM:FAULT:SILENT ON|OFF  SIM:FAULT:EMPTY ON|OFF  SIM:FAULT:DELAY <ms>\n"
        "  SIM:FAULT:DRIP <bytes>,<ms>[,<n>] | OFF   replies in pieces, <ms> apart\n"
        "  SIM:FAULT:REFUSE ON|OFF  SIM:FAULT:DROP  SIM:FAULT:EVEN2048 <n>  SIM:FAULT:BIGBATCH <n>\n"
        "  SIM:FAULT:MALFORMED FIELDS|VALUE|DATE[,<n>] | OFF  SIM:FAULT:EXTRA <n>[,\"<text>\"]\n"
        "  SIM:REPLY <query?>,\"<text>\"[,<n>]   fixed answer (\"\" = empty line) instead of the query\n"
        "  SIM:REPLY <query?>,NONE[,<n>]       no reply line at all\n"
        "  SIM:REPLY? <query?>  SIM:REPLY:CLEAR [<query?>]\n"
        "  SIM:MODULE <slot>,<type>|NONE  SIM:MODULE? <slot>\n"
        "  SIM:TRIG:EXT?  SIM:TRIG:BUS?  SIM:TRIG:ALAR? <n>  SIM:CHANTIME <ms>  SIM:CHANTIME?\n"
        "  SIM:CLIENTS?  SIM:SWEEPS?  SIM:GENERATED?  SIM:SEED?  SIM:LOG:MARK <text>"));
    const QCommandLineOption helpOpt = parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1, 0 for a free one."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption idnOpt(QStringLiteral("idn"), QStringLiteral("*IDN? answer: maker,model,serial,version."),
                                    QStringLiteral("text"), QStringLiteral("LGX,LGX6085E,SIM0000001,1.0.0"));
    const QCommandLineOption slotsOpt(QStringLiteral("slots"),
                                      QStringLiteral("Modules as slot:module pairs, e.g. 1:8,2:1,5:14."),
                                      QStringLiteral("list"), QStringLiteral("1:8"));
    const QCommandLineOption slotCountOpt(QStringLiteral("slot-count"), QStringLiteral("Mainframe slots, 15 or 9."),
                                          QStringLiteral("n"), QStringLiteral("15"));
    const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Log every line received and sent."),
                                    QStringLiteral("file"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the generated values."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption chanTimeOpt(QStringLiteral("chan-time"),
                                         QStringLiteral("Milliseconds per channel measurement (default 20)."),
                                         QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption execOpt(QStringLiteral("exec"),
                                     QStringLiteral("SCPI or SIM: line run at start (repeatable; ';' separates)."),
                                     QStringLiteral("line"));
    parser.addOptions({portOpt, idnOpt, slotsOpt, slotCountOpt, logOpt, seedOpt, chanTimeOpt, execOpt});
    QTextStream err(stderr);
    // bad flags end it with status 2, as every other refusal here
    if (!parser.parse(QCoreApplication::arguments())) {
        err << "instrument-sim: " << parser.errorText() << '\n';
        return 2;
    }
    // showHelp prints the help and ends the process with status 0, so nothing after it runs.
    if (parser.isSet(helpOpt))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        err << "instrument-sim: unexpected argument " << parser.positionalArguments().first() << '\n';
        return 2;
    }
    bool ok = false;
    // Port 0 lets the system choose a free port; the port actually used is printed on the
    // LISTENING line.
    const int port = parser.value(portOpt).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        err << "instrument-sim: bad --port\n";
        return 2;
    }
    // Text that is not a number reads as 0 and is refused by the same test as any other count.
    const int slotCount = parser.value(slotCountOpt).toInt();
    if (slotCount != 15 && slotCount != 9) {
        err << "instrument-sim: --slot-count must be 15 or 9\n";
        return 2;
    }
    SimInstrument::Config config;
    config.idn = parser.value(idnOpt);
    QString error;
    if (!parseSlots(parser.value(slotsOpt), slotCount, &config.slotModules, &error)) {
        err << "instrument-sim: " << error << '\n';
        return 2;
    }
    // Parsed as unsigned, so a negative or non-numeric seed is refused.
    config.seed = parser.value(seedOpt).toUInt(&ok);
    if (!ok) {
        err << "instrument-sim: bad --seed\n";
        return 2;
    }
    config.channelTimeMs = parser.value(chanTimeOpt).toDouble(&ok);
    // The negated range test also refuses NaN, which fails both comparisons.
    if (!ok || !(config.channelTimeMs >= 0 && config.channelTimeMs <= SimRunEngine::kMaxChannelTimeMs)) {
        err << "instrument-sim: bad --chan-time\n";
        return 2;
    }

    SimLog log;
    // The log file is optional; it is opened only when --log is given.
    if (parser.isSet(logOpt) && !log.open(parser.value(logOpt), &error)) {
        err << "instrument-sim: cannot open log: " << error << '\n';
        return 2;
    }
    SimInstrument instrument(config);
    // Held through a pointer so that it can be destroyed at a chosen point below, before the final
    // log line is written.
    auto server = std::make_unique<SimServer>(&instrument, &log);
    // Startup lines run before the socket listens, so every client finds the state they set; any
    // line the server refuses ends the program with status 2.
    for (const QString &line : parser.values(execOpt)) {
        if (!server->executeStartupLine(line.toUtf8())) {
            err << "instrument-sim: bad --exec line: " << line << '\n';
            return 2;
        }
    }
    // A socket that cannot be opened is a runtime failure, so it ends with status 1 rather than
    // the 2 used for bad flags.
    if (!server->listen(quint16(port), &error)) {
        err << "instrument-sim: cannot listen on port " << port << ": " << error << '\n';
        return 1;
    }
    SimSignalWatcher watcher;
    if (!watcher.isValid()) {
        err << "instrument-sim: cannot watch signals\n";
        return 1;
    }
    // A termination request ends the event loop normally, so the shutdown code after exec still
    // runs.
    QObject::connect(&watcher, &SimSignalWatcher::terminateRequested, &app, &QCoreApplication::quit);

    // Printed and flushed only after listening succeeded, so a launcher that waits for this line
    // can connect at once.
    std::printf("LISTENING %u\n", unsigned(server->port()));
    std::fflush(stdout);
    log.write("sim", "EV", "LISTENING " + QByteArray::number(server->port()));
    log.flush();

    const int rc = app.exec();
    // The server holds pointers to the instrument and the log, so it goes first, while both still
    // exist, and the "terminated" line follows its shutdown.
    server.reset();
    log.write("sim", "EV", "terminated");
    log.flush();
    return rc;
}
