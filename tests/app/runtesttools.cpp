/*
 * Test helpers that compare what a simulated instrument served with what the store wrote, and that
 * drive and read the main window. servedReadings parses the simulator's log and storedReadings
 * reads every day file read-only through its catalogue tables. Both return sorted vectors, so
 * difference and duplicateCount can treat them as sorted ranges. The UI helpers find buttons by
 * their text and the message dialog's text by its word-wrapping label.
 */
#include "runtesttools.h"

#include "display/widgets/custommessagedialog.h"
#include "instrument/readdata.h"
#include "instrument/sharedstate.h"
#include "support/simulatedinstrument.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace RunTestTools {

QVector<Reading> servedReadings(const SimulatedInstrument &sim, int fromLine)
{
    // "<time>\t<connection>\t<RX|TX>\t<text>": a TX right after an RX of "R?" on
    // the same connection is the reply to it.
    QVector<Reading> served;
    // Per connection: true after an RX starting with "R?" until the next TX on that connection.
    QHash<QString, bool> fetching;
    const QStringList lines = sim.logLines();
    for (int i = fromLine; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QStringList f = line.split(QLatin1Char('\t'));
        // Only lines whose connection field starts with 'c' are considered.
        if (f.size() < 4 || !f.at(1).startsWith(QLatin1Char('c')))
            continue;
        // Fields from the fourth on are joined again, so tabs inside the text survive the split.
        const QString text = f.mid(3).join(QLatin1Char('\t'));
        if (f.at(2) == QLatin1String("RX")) {
            fetching[f.at(1)] = text.startsWith(QLatin1String("R?"));
            continue;
        }
        if (f.at(2) != QLatin1String("TX") || !fetching.value(f.at(1)))
            continue;
        fetching[f.at(1)] = false;
        QString reply = text;
        // A '#' block header gives a digit count n and then n length digits; "#213abc…" drops
        // "#213". A non-digit gives digitValue -1, which qMax turns into 0, so only two characters
        // go.
        if (reply.startsWith(QLatin1Char('#')) && reply.size() > 2) {
            const int digits = reply.at(1).digitValue();
            reply = reply.mid(2 + qMax(0, digits));
        }
        for (const MeasurementData &m : ReadData::parseReadings(reply))
            served.append({m.channel, m.timestamp.toMSecsSinceEpoch(), m.value});
    }
    // Sorted with Reading's own ordering, the same as storedReadings, which set_difference in
    // difference needs.
    std::sort(served.begin(), served.end());
    return served;
}

QVector<Reading> storedReadings(const QString &dataDir, QStringList *curveNames, bool *ok)
{
    QVector<Reading> stored;
    bool allRead = true;
    const QStringList files = QDir(dataDir).entryList({QStringLiteral("????????.db")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // A fresh connection name per file, so files and repeated calls never share a connection.
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(QDir(dataDir).filePath(file));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open()) {
                allRead = false;
                continue;
            }
            QHash<int, int> channelOf;
            QSqlQuery names(QStringLiteral("SELECT curve_id, name FROM curve_info"), db);
            while (names.next()) {
                const QString name = names.value(1).toString();
                // The channel is the text before the first '(' read as an int; a name without a
                // leading number gives 0.
                channelOf.insert(names.value(0).toInt(), name.section(QLatin1Char('('), 0, 0).toInt());
                if (curveNames && !curveNames->contains(name))
                    curveNames->append(name);
            }
            QSqlQuery tables(QStringLiteral("SELECT curve_id, table_name FROM batch_metadata"), db);
            // All table names are collected before any shard is read.
            QVector<QPair<int, QString>> shardTables;
            while (tables.next())
                shardTables.append({tables.value(0).toInt(), tables.value(1).toString()});
            for (const auto &table : qAsConst(shardTables)) {
                QSqlQuery rows(db);
                if (!rows.exec(QStringLiteral("SELECT timestamp, value FROM \"%1\"").arg(table.second))) {
                    allRead = false;
                    continue;
                }
                while (rows.next())
                    stored.append({channelOf.value(table.first), rows.value(0).toLongLong(), rows.value(1).toDouble()});
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }
    if (curveNames)
        curveNames->sort();
    if (ok)
        *ok = allRead;
    std::sort(stored.begin(), stored.end());
    return stored;
}

QString difference(const QVector<Reading> &served, const QVector<Reading> &stored)
{
    QVector<Reading> missing;
    QVector<Reading> extra;
    // Works on sorted multisets: a reading served once but stored twice shows once in extra.
    std::set_difference(served.cbegin(), served.cend(), stored.cbegin(), stored.cend(), std::back_inserter(missing));
    std::set_difference(stored.cbegin(), stored.cend(), served.cbegin(), served.cend(), std::back_inserter(extra));
    QString text = QStringLiteral("served %1, stored %2, missing %3, extra %4")
                       .arg(served.size())
                       .arg(stored.size())
                       .arg(missing.size())
                       .arg(extra.size());
    // At most three examples of each kind follow the counts.
    for (int i = 0; i < qMin(3, missing.size()); ++i)
        text += QStringLiteral("; missing %1@%2=%3").arg(missing[i].channel).arg(missing[i].ms).arg(missing[i].value);
    for (int i = 0; i < qMin(3, extra.size()); ++i)
        text += QStringLiteral("; extra %1@%2=%3").arg(extra[i].channel).arg(extra[i].ms).arg(extra[i].value);
    return text;
}

int duplicateCount(const QVector<Reading> &stored)
{
    int duplicates = 0;
    // Counts each reading whose channel and ms equal its predecessor's, whatever the value, so
    // three copies count as two.
    for (int i = 1; i < stored.size(); ++i) {
        if (stored[i].channel == stored[i - 1].channel && stored[i].ms == stored[i - 1].ms)
            ++duplicates;
    }
    return duplicates;
}

namespace {
QLabel *messageLabel()
{
    for (QLabel *label : CustomMessageDialog::instance()->findChildren<QLabel *>()) {
        // The message text is taken from the dialog's first QLabel that wraps words.
        if (label->wordWrap())
            return label;
    }
    return nullptr;
}
} // namespace

QString messageText()
{
    QLabel *label = messageLabel();
    return label ? label->text() : QString();
}

QString messageKind()
{
    return CustomMessageDialog::instance()->windowTitle();
}

void clearMessage()
{
    if (QLabel *label = messageLabel())
        label->clear();
    CustomMessageDialog::instance()->setWindowTitle(QString());
}

QAbstractButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (QAbstractButton *button : parent->findChildren<QAbstractButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QAbstractButton *startButton(QWidget *window)
{
    QAbstractButton *button = buttonWithText(window, QStringLiteral("开始"));
    // One button switches between the start and stop captions, so trying both finds it in either
    // state.
    return button ? button : buttonWithText(window, QStringLiteral("停止"));
}

QAbstractButton *exportButton(QWidget *window)
{
    return buttonWithText(window, QStringLiteral("导出"));
}

bool runToItsEnd(QWidget *window, int timeoutMs)
{
    startButton(window)->click();
    // Waiting first for the run to begin keeps the second wait from passing before it started;
    // each wait has its own timeoutMs, so the whole call can take up to twice that.
    if (!QTest::qWaitFor([] { return acquisitionRunning.load(); }, timeoutMs))
        return false;
    return QTest::qWaitFor(
        [window] { return !acquisitionRunning && startButton(window)->text() == QStringLiteral("开始"); }, timeoutMs);
}

} // namespace RunTestTools
