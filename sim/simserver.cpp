/*
 * Serves the simulated instrument over TCP on localhost and can inject communication faults into
 * its replies. Accepted descriptors become Client entries keyed by id. Socket notifiers and timers
 * capture only that id and look the client up again, so events for a closed client are ignored.
 * Input is split into newline-terminated lines. Lines beginning with SIM: change the simulator
 * state in handleSimCommand, and all other lines go to SimInstrument::execute. Replies go through
 * sendReply, which applies the silent, empty, delay, extra-line and drip faults to ordinary
 * clients only. Control clients get plain replies.
 */
#include "sim/simserver.h"

#include "sim/siminstrument.h"
#include "sim/simlog.h"
#include "sim/simsettings.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "ON" = until switched off (-1), "OFF" = 0, or a count; false when unreadable.
bool parseCount(const QString &text, int *count)
{
    // Matching is case-insensitive after trimming. Negative numbers are rejected, and on any
    // failure *count is left unchanged.
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("ON")) {
        *count = -1;
        return true;
    }
    if (t == QLatin1String("OFF")) {
        *count = 0;
        return true;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok && n >= 0)
        *count = n;
    return ok && n >= 0;
}

bool parseSwitch(const QString &text, bool *on)
{
    int n = 0;
    // OFF and 0 switch off; ON and any positive number switch on.
    if (!parseCount(text, &n))
        return false;
    *on = n != 0;
    return true;
}

// `<query>,"<text>"[,<count>]` or `<query>,NONE[,<count>]`; a doubled quote
// inside the text stands for one.
bool parseOverride(const QString &args, QString *query, QByteArray *text, bool *withhold, int *count)
{
    const int comma = args.indexOf(QLatin1Char(','));
    // A missing or leading comma means there is no query name to override.
    if (comma <= 0)
        return false;
    *query = args.left(comma).trimmed();
    QString rest = args.mid(comma + 1).trimmed();
    QString countText;
    // Single or double quotes may open the text, and the same quote must close it. Example:
    // `*IDN?,"say ""hi""",3` gives the query *IDN?, the text say "hi" and the count 3.
    if (rest.startsWith(QLatin1Char('"')) || rest.startsWith(QLatin1Char('\''))) {
        const QChar quote = rest.at(0);
        QString t;
        bool closed = false;
        int i = 1;
        for (; i < rest.size(); ++i) {
            if (rest.at(i) != quote) {
                t += rest.at(i);
                continue;
            }
            if (i + 1 < rest.size() && rest.at(i + 1) == quote) {
                t += quote;
                ++i;
                continue;
            }
            closed = true;
            ++i;
            break;
        }
        if (!closed)
            return false;
        *text = t.toUtf8();
        *withhold = false;
        rest = rest.mid(i).trimmed();
        if (!rest.isEmpty()) {
            // After the closing quote, only a comma followed by a count may come.
            if (!rest.startsWith(QLatin1Char(',')))
                return false;
            countText = rest.mid(1);
        }
    } else {
        // The unquoted form must be NONE, which withholds the reply instead of replacing it.
        if (rest.section(QLatin1Char(','), 0, 0).trimmed().toUpper() != QLatin1String("NONE"))
            return false;
        text->clear();
        *withhold = true;
        if (rest.contains(QLatin1Char(',')))
            countText = rest.section(QLatin1Char(','), 1);
    }
    *count = -1;
    if (countText.isNull())
        return true;
    return parseCount(countText, count) && *count != 0;
}

QByteArray onOff(bool on)
{
    return on ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

} // namespace

SimServer::SimServer(SimInstrument *instrument, SimLog *log, QObject *parent)
    : QObject(parent)
    , m_instrument(instrument)
    , m_log(log)
{
    // m_clock is the time base for the per-client lastDueMs used by delayed replies.
    m_clock.start();
    connect(&m_server, &SimListener::accepted, this, &SimServer::onAccepted);
}

SimServer::~SimServer()
{
    // Keys are copied first because closeClient removes entries from m_clients.
    const QList<int> ids = m_clients.keys();
    for (int id : ids)
        closeClient(id, "closed at exit");
}

bool SimServer::listen(quint16 port, QString *error)
{
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        *error = m_server.errorString();
        return false;
    }
    // The bound port is stored so that setRefusing can listen again on the same port.
    m_port = m_server.serverPort();
    return true;
}

void SimServer::setRefusing(bool refuse)
{
    if (refuse == m_refusing)
        return;
    m_refusing = refuse;
    if (refuse) {
        // Closing the listener stops new connections only; connected clients keep working.
        m_server.close();
        m_log->write("sim", "EV", "refusing connections");
        return;
    }
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        m_log->write("sim", "EV", "listen again failed: " + m_server.errorString().toUtf8());
    else
        m_log->write("sim", "EV", "accepting connections");
}

void SimServer::onAccepted(qintptr descriptor)
{
    const int fd = int(descriptor);
    const int one = 1;
    // Non-blocking sockets let the read and send loops stop on EAGAIN instead of blocking.
    // TCP_NODELAY sends short replies without waiting to batch them. If either setting fails, the
    // descriptor is closed and no client is created.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0
        || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        m_log->write("sim", "EV", "cannot set up an accepted connection");
        ::close(fd);
        return;
    }
    auto client = std::make_shared<Client>();
    client->id = m_nextId++;
    client->fd = fd;
    client->name = 'c' + QByteArray::number(client->id);
    client->readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    const int id = client->id;
    connect(client->readNotifier.get(), &QSocketNotifier::activated, this, [this, id]() { onReadable(id); });
    m_clients.insert(id, client);
    sockaddr_in peer = {};
    socklen_t len = sizeof peer;
    // The peer port only serves the log; it is 0 when getpeername fails.
    const int peerPort = ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 ? ntohs(peer.sin_port) : 0;
    m_log->write(client->name, "EV", "connected from port " + QByteArray::number(peerPort));
    m_log->flush();
}

void SimServer::closeClient(int id, const QByteArray &why)
{
    // The client leaves the map before anything else, so later lookups by id, and the contains
    // checks in the read and reply paths, treat it as gone.
    const ClientPtr client = m_clients.take(id);
    if (!client)
        return;
    m_log->write(client->name, "EV", why);
    m_log->flush();
    // notifiers go before their descriptor
    client->dripTimer.reset();
    client->readNotifier.reset();
    client->writeNotifier.reset();
    ::close(client->fd);
    // Code that still holds a ClientPtr sees fd -1, and writeLine then only logs.
    client->fd = -1;
}

void SimServer::onReadable(int id)
{
    const ClientPtr client = m_clients.value(id);
    if (!client)
        return;
    char buf[65536];
    // a bounded share per wake-up, so one flooding client cannot starve the rest
    bool peerGone = false;
    for (int round = 0; round < 16 && m_clients.contains(id); ++round) {
        // Up to 16 reads of 64 KiB per wake-up; a short read means the socket is drained.
        const ssize_t n = ::read(client->fd, buf, sizeof buf);
        if (n > 0) {
            takeInput(client, buf, int(n));
            if (size_t(n) < sizeof buf)
                break;
            continue;
        }
        // A read of 0, or any other error, means the peer is gone.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        // the peer is gone; lines it completed before are still carried out
        peerGone = true;
        break;
    }
    if (peerGone && m_clients.contains(id))
        closeClient(id, "disconnected");
    m_log->flush();
}

void SimServer::takeInput(const ClientPtr &client, const char *data, int size)
{
    int from = 0;
    // After an overlong partial line, bytes are discarded up to and including the next newline.
    if (client->skipping) {
        const char *nl = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
        if (!nl)
            return;
        client->skipping = false;
        from = int(nl - data) + 1;
    }
    client->input.append(data + from, size - from);
    int start = 0;
    for (;;) {
        const int nl = client->input.indexOf('\n', start);
        if (nl < 0)
            break;
        // A complete line longer than kMaxLineBytes is dropped whole. Lines before it were already
        // processed, so removing everything through its newline loses nothing else.
        if (nl - start > kMaxLineBytes) {
            client->input.remove(0, nl + 1);
            start = 0;
            dropLongLine(client);
            continue;
        }
        QByteArray line = client->input.mid(start, nl - start);
        start = nl + 1;
        // CRLF and LF line endings are treated alike.
        if (line.endsWith('\r'))
            line.chop(1);
        processLine(client, line);
        if (!m_clients.contains(client->id))
            return; // dropped by its own line
    }
    client->input.remove(0, start);
    // An unfinished line that is already too long is discarded now, and the rest of it is skipped
    // when it arrives.
    if (client->input.size() > kMaxLineBytes) {
        client->input.clear();
        client->input.squeeze();
        client->skipping = true;
        dropLongLine(client);
    }
}

void SimServer::dropLongLine(const ClientPtr &client)
{
    m_log->write(client->name, "EV", "line over " + QByteArray::number(kMaxLineBytes) + " bytes dropped");
    // The instrument is told about the dropped line; what it does with this lies in SimInstrument.
    m_instrument->rejectLongLine();
}

void SimServer::onWritable(int id)
{
    const ClientPtr client = m_clients.value(id);
    if (client)
        flushOutput(client);
}

void SimServer::flushOutput(const ClientPtr &client)
{
    while (!client->output.isEmpty()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // A partial send removes only the bytes it sent.
        const ssize_t n = ::send(client->fd, client->output.constData(), size_t(client->output.size()), MSG_NOSIGNAL);
        if (n > 0) {
            client->output.remove(0, int(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        closeClient(client->id, "write failed: " + QByteArray(std::strerror(errno)));
        return;
    }
    const bool pending = !client->output.isEmpty();
    // The write notifier is created on the first backlog and stays enabled only while output is
    // pending, so an idle writable socket causes no wake-ups.
    if (pending && !client->writeNotifier) {
        client->writeNotifier = std::make_unique<QSocketNotifier>(client->fd, QSocketNotifier::Write);
        const int id = client->id;
        connect(client->writeNotifier.get(), &QSocketNotifier::activated, this, [this, id]() { onWritable(id); });
    }
    if (client->writeNotifier)
        client->writeNotifier->setEnabled(pending);
}

void SimServer::processLine(const ClientPtr &client, const QByteArray &line)
{
    m_log->write(client->name, "RX", line);
    QByteArray reply;
    const QByteArray trimmed = line.trimmed();
    bool wantsReply = false;
    // The SIM: prefix is matched case-insensitively on the trimmed line, but the instrument gets
    // the line untrimmed.
    if (trimmed.size() >= 4 && qstrnicmp(trimmed.constData(), "SIM:", 4) == 0) {
        wantsReply = handleSimCommand(client, trimmed, &reply);
    } else {
        wantsReply = m_instrument->execute(line, !client->control, &reply);
        if (m_instrument->lastReplyWithheld())
            m_log->write(client->name, "EV", "reply withheld (override)");
    }
    // The line may have closed its own client, for example through SIM:FAULT:DROP on a client that
    // became ordinary again, so the reply is sent only if the client still exists.
    if (wantsReply && m_clients.contains(client->id))
        sendReply(client, reply);
}

void SimServer::writeLine(const ClientPtr &client, const QByteArray &line, bool drip)
{
    m_log->write(client->name, "TX", line);
    if (client->fd < 0)
        return;
    // The direct path is taken only when nothing is queued for dripping. Otherwise a later
    // undripped line could overtake an earlier dripped one.
    if (!drip && client->drip.isEmpty()) {
        client->output += line;
        client->output += '\n';
        flushOutput(client);
        return;
    }
    // behind a dripping reply, so that the order holds
    client->drip += line;
    client->drip += '\n';
    if (!client->dripTimer) {
        client->dripTimer = std::make_unique<QTimer>();
        client->dripTimer->setTimerType(Qt::PreciseTimer);
        const int id = client->id;
        connect(client->dripTimer.get(), &QTimer::timeout, this, [this, id]() { dripNext(id); });
    }
    // An active timer is already draining the queue, and the new line waits its turn.
    if (!client->dripTimer->isActive())
        dripNext(client->id);
}

void SimServer::dripNext(int id)
{
    const ClientPtr client = m_clients.value(id);
    if (!client || !client->dripTimer)
        return;
    // switched off meanwhile: the rest goes at once
    const int piece = m_dripBytes > 0 ? m_dripBytes : client->drip.size();
    client->output += client->drip.left(piece);
    client->drip.remove(0, piece);
    if (client->drip.isEmpty())
        client->dripTimer->stop();
    else if (!client->dripTimer->isActive())
        client->dripTimer->start(std::max(m_dripMs, 0));
    flushOutput(client);
}

void SimServer::sendReply(const ClientPtr &client, const QByteArray &reply)
{
    // Control clients are never affected by reply faults.
    if (client->control) {
        writeLine(client, reply);
        return;
    }
    if (m_silent) {
        m_log->write(client->name, "EV", "reply withheld (silent)");
        return;
    }
    // With the empty fault, writeLine still appends the newline, so the client receives a blank
    // line.
    QByteArray lines = m_empty ? QByteArray() : reply;
    const bool extra = m_extraLines != 0;
    // A negative m_extraLines or m_dripReplies applies to every reply; a positive count is used up
    // one reply at a time.
    if (m_extraLines > 0)
        --m_extraLines;
    // Dripping needs a positive piece size, so the reply count alone does nothing.
    const bool drip = m_dripReplies != 0 && m_dripBytes > 0;
    if (m_dripReplies > 0)
        --m_dripReplies;
    // lastDueMs keeps replies in order. Example: a 500 ms delay at t=1000 makes one reply due at
    // 1500. If the delay is cleared at 1100, the next reply is still scheduled for 1500 instead of
    // going out first.
    if (m_delayMs <= 0 && client->lastDueMs <= m_clock.elapsed()) {
        writeLine(client, lines, drip);
        if (extra)
            writeLine(client, m_extraText, drip);
        return;
    }
    const qint64 due = std::max(m_clock.elapsed() + m_delayMs, client->lastDueMs);
    client->lastDueMs = due;
    const QByteArray extraText = extra ? m_extraText : QByteArray();
    const int id = client->id;
    // The lambda copies the reply data and captures only the id, so a client closed before the
    // timeout gets nothing.
    QTimer::singleShot(int(due - m_clock.elapsed()), Qt::PreciseTimer, this, [this, id, lines, extra, extraText, drip]() {
        const ClientPtr c = m_clients.value(id);
        if (!c)
            return;
        writeLine(c, lines, drip);
        if (extra)
            writeLine(c, extraText, drip);
        m_log->flush();
    });
}

void SimServer::dropClients()
{
    // Ids are collected first because closeClient changes m_clients. Control clients stay
    // connected.
    QList<int> victims;
    for (const ClientPtr &c : qAsConst(m_clients)) {
        if (!c->control)
            victims.append(c->id);
    }
    for (int id : qAsConst(victims))
        closeClient(id, "dropped");
}

int SimServer::clientCount() const
{
    int n = 0;
    for (const ClientPtr &c : m_clients)
        n += c->control ? 0 : 1;
    return n;
}

QString SimServer::faultSummary() const
{
    // The server's own faults come first, each followed by a comma, and the instrument's summary
    // follows.
    return QStringLiteral("SILENT=%1,EMPTY=%2,DELAY=%3,REFUSE=%4,EXTRA=%5,DRIP=%6,")
               .arg(int(m_silent))
               .arg(int(m_empty))
               .arg(m_delayMs)
               .arg(int(m_refusing))
               .arg(m_extraLines)
               .arg(m_dripReplies)
           + m_instrument->faultSummary();
}

bool SimServer::executeStartupLine(const QByteArray &line)
{
    // A throwaway control client that is never put in m_clients, so no reply is written; its name
    // only labels the log lines.
    auto client = std::make_shared<Client>();
    client->name = "init";
    client->control = true;
    m_log->write(client->name, "RX", line);
    QByteArray reply;
    bool accepted = true;
    if (line.trimmed().toUpper().startsWith("SIM:")) {
        handleSimCommand(client, line.trimmed(), &reply, &accepted);
    } else {
        // An instrument command counts as accepted when it raised no new error.
        const quint64 errorsBefore = m_instrument->errorsRaised();
        m_instrument->execute(line, false, &reply);
        accepted = m_instrument->errorsRaised() == errorsBefore;
    }
    m_log->flush();
    return accepted;
}

bool SimServer::handleSimCommand(const ClientPtr &client, const QByteArray &line, QByteArray *reply, bool *accepted)
{
    const QString text = QString::fromUtf8(line);
    const int space = text.indexOf(QLatin1Char(' '));
    // The header is everything before the first space, upper-cased. A trailing '?' marks a query,
    // and the text after the space is the argument.
    QString header = (space < 0 ? text : text.left(space)).toUpper();
    const QString args = space < 0 ? QString() : text.mid(space + 1).trimmed();
    const bool query = header.endsWith(QLatin1Char('?'));
    if (query)
        header.chop(1);
    // A reply is wanted whenever the line contains a question mark anywhere, not only in the
    // header.
    const bool wantsReply = line.contains('?');
    bool ok = true;
    int n = 0;
    bool on = false;

    if (header == QLatin1String("SIM:CONTROL")) {
        // The log name changes from c<id> to k<id>, so control traffic stands apart in the log.
        client->control = true;
        if (client->name.startsWith('c'))
            client->name[0] = 'k';
        *reply = "1";
    } else if (header == QLatin1String("SIM:SYNC")) {
        *reply = "1";
    } else if (header == QLatin1String("SIM:FAULT")) {
        *reply = faultSummary().toUtf8();
    } else if (header == QLatin1String("SIM:FAULT:CLEAR")) {
        m_silent = m_empty = false;
        m_delayMs = 0;
        m_extraLines = 0;
        m_dripBytes = m_dripMs = m_dripReplies = 0;
        // Clearing faults also reopens the listener if connections were being refused.
        setRefusing(false);
        m_instrument->clearFaults();
    } else if (header == QLatin1String("SIM:FAULT:SILENT")) {
        if (query)
            *reply = onOff(m_silent);
        else
            ok = parseSwitch(args, &m_silent);
    } else if (header == QLatin1String("SIM:FAULT:EMPTY")) {
        if (query)
            *reply = onOff(m_empty);
        else
            ok = parseSwitch(args, &m_empty);
    } else if (header == QLatin1String("SIM:FAULT:DELAY")) {
        if (query)
            *reply = QByteArray::number(m_delayMs);
        else
            ok = parseCount(args, &m_delayMs) && m_delayMs >= 0;
    } else if (header == QLatin1String("SIM:FAULT:REFUSE")) {
        if (query)
            *reply = onOff(m_refusing);
        else if ((ok = parseSwitch(args, &on)))
            setRefusing(on);
    } else if (header == QLatin1String("SIM:FAULT:DROP")) {
        dropClients();
    } else if (header == QLatin1String("SIM:FAULT:EVEN2048")) {
        if ((ok = parseCount(args, &n)))
            m_instrument->setEvent2048(n);
    } else if (header == QLatin1String("SIM:FAULT:BIGBATCH")) {
        if ((ok = parseCount(args, &n)))
            m_instrument->setBigBatch(n);
    } else if (header == QLatin1String("SIM:FAULT:MALFORMED")) {
        const QString kind = args.section(QLatin1Char(','), 0, 0).trimmed().toUpper();
        const QString count = args.section(QLatin1Char(','), 1, 1);
        // Without a count the malformed fault applies once.
        n = 1;
        if (!count.isEmpty())
            ok = parseCount(count, &n);
        if (kind == QLatin1String("FIELDS"))
            m_instrument->setMalformed(SimInstrument::Malformed::FieldCount, n);
        else if (kind == QLatin1String("VALUE"))
            m_instrument->setMalformed(SimInstrument::Malformed::Value, n);
        else if (kind == QLatin1String("DATE"))
            m_instrument->setMalformed(SimInstrument::Malformed::Date, n);
        else if (kind == QLatin1String("OFF"))
            m_instrument->setMalformed(SimInstrument::Malformed::None, 0);
        else
            ok = false;
    } else if (header == QLatin1String("SIM:FAULT:EXTRA")) {
        // The first field is the count, and ON stands for every reply. Text after the first comma
        // replaces m_extraText; without it the previous text is kept.
        ok = parseCount(args.section(QLatin1Char(','), 0, 0), &m_extraLines);
        const QString textArg = args.section(QLatin1Char(','), 1);
        if (ok && !textArg.isEmpty())
            m_extraText = SimSettings::unquote(textArg).toUtf8();
    } else if (header == QLatin1String("SIM:FAULT:DRIP")) {
        if (query) {
            *reply = QByteArray::number(m_dripBytes) + ',' + QByteArray::number(m_dripMs) + ','
                     + QByteArray::number(m_dripReplies);
        } else if (args.trimmed().toUpper() == QLatin1String("OFF")) {
            // Zeroing m_dripBytes makes dripNext send each held queue whole.
            m_dripBytes = m_dripMs = m_dripReplies = 0;
            // what is still held back goes now, not at the next tick
            QList<int> held;
            for (const ClientPtr &c : qAsConst(m_clients)) {
                if (!c->drip.isEmpty())
                    held.append(c->id);
            }
            for (int id : qAsConst(held))
                dripNext(id);
        } else {
            const QStringList f = args.split(QLatin1Char(','));
            bool okBytes = false;
            bool okMs = false;
            const int bytes = f.value(0).trimmed().toInt(&okBytes);
            const int ms = f.value(1).trimmed().toInt(&okMs);
            int count = -1;
            // Needs a positive byte count, a pause of 0 to 60000 ms and an optional non-zero reply
            // count. Without that count it applies to every reply (-1).
            ok = f.size() >= 2 && f.size() <= 3 && okBytes && okMs && bytes > 0 && ms >= 0 && ms <= 60000
                 && (f.size() < 3 || (parseCount(f.at(2), &count) && count != 0));
            if (ok) {
                m_dripBytes = bytes;
                m_dripMs = ms;
                m_dripReplies = count;
            }
        }
    } else if (header == QLatin1String("SIM:REPLY")) {
        if (query) {
            *reply = QByteArray::number(m_instrument->replyOverrideCount(args));
        } else {
            QString target;
            QByteArray text;
            bool withhold = false;
            ok = parseOverride(args, &target, &text, &withhold, &n)
                 && m_instrument->setReplyOverride(target, text, withhold, n);
        }
    } else if (header == QLatin1String("SIM:REPLY:CLEAR")) {
        m_instrument->clearReplyOverrides(args);
    } else if (header == QLatin1String("SIM:MODULE")) {
        const int slot = args.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
        if (query) {
            *reply = QByteArray::number(m_instrument->moduleInSlot(slot));
        } else if (ok) {
            const QString typeText = args.section(QLatin1Char(','), 1).trimmed();
            int type = -1;
            // NONE empties the slot and is passed on as type -1.
            if (typeText.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0) {
                type = typeText.toInt(&ok);
                ok = ok && type >= 0;
            }
            ok = ok && m_instrument->setModule(slot, type);
        }
    } else if (header == QLatin1String("SIM:TRIG:EXT")) {
        *reply = onOff(m_instrument->fireTrigger(SimRunEngine::Source::External));
    } else if (header == QLatin1String("SIM:TRIG:BUS")) {
        *reply = onOff(m_instrument->fireTrigger(SimRunEngine::Source::Bus));
    } else if (header == QLatin1String("SIM:TRIG:ALAR")) {
        *reply = onOff(m_instrument->fireTrigger(SimRunEngine::Source::Alarm, args.toInt()));
    } else if (header == QLatin1String("SIM:CHANTIME")) {
        if (query) {
            *reply = QByteArray::number(m_instrument->engine().channelTimeMs());
        } else {
            // setChannelTimeMs rejects values outside 0 to kMaxChannelTimeMs.
            const double ms = args.toDouble(&ok);
            ok = ok && m_instrument->engine().setChannelTimeMs(ms);
        }
    } else if (header == QLatin1String("SIM:CLIENTS")) {
        *reply = QByteArray::number(clientCount());
    } else if (header == QLatin1String("SIM:SWEEPS")) {
        *reply = QByteArray::number(m_instrument->engine().sweepsCompleted());
    } else if (header == QLatin1String("SIM:GENERATED")) {
        *reply = QByteArray::number(m_instrument->engine().generated());
    } else if (header == QLatin1String("SIM:SEED")) {
        *reply = QByteArray::number(m_instrument->engine().seed());
    } else if (header == QLatin1String("SIM:LOG:MARK")) {
        m_log->write(client->name, "EV", "MARK " + args.toUtf8());
    } else {
        ok = false;
    }
    // A failed command is logged, and if the handler left no reply, ERROR is set. It reaches the
    // client only when the line asked for a reply.
    if (!ok) {
        m_log->write(client->name, "EV", "bad simulator command: " + line);
        if (reply->isEmpty())
            *reply = "ERROR";
    }
    if (accepted)
        *accepted = ok;
    return wantsReply;
}
