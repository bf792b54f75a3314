#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <tuple>

class QAbstractButton;
class QWidget;
class SimulatedInstrument;

// Helpers for the run and export tests: readings as the simulated instrument
// served them and as the day files hold them, and the window's message box.
namespace RunTestTools {

struct Reading
{
    int channel = 0;
    qint64 ms = 0;
    double value = 0;

    bool operator<(const Reading &o) const { return std::tie(channel, ms, value) < std::tie(o.channel, o.ms, o.value); }
    bool operator==(const Reading &o) const { return channel == o.channel && ms == o.ms && value == o.value; }
};

// Every reading in the simulator's replies to "R?" from log line `fromLine` on, sorted.
QVector<Reading> servedReadings(const SimulatedInstrument &sim, int fromLine = 0);
// Every row of every day file in dataDir (curve names "<channel>(<unit>)"), sorted;
// *curveNames gets the names of curve_info. *ok false when a file could not be read.
QVector<Reading> storedReadings(const QString &dataDir, QStringList *curveNames = nullptr, bool *ok = nullptr);
// A readable account of the first differences, for failure messages.
QString difference(const QVector<Reading> &served, const QVector<Reading> &stored);
// Rows stored more than once (same channel and time).
int duplicateCount(const QVector<Reading> &stored);

// The message box's text and kind ("信息", "错误", "警告"), and a reset between cases.
QString messageText();
QString messageKind();
void clearMessage();

QAbstractButton *buttonWithText(QWidget *parent, const QString &text);
// The bottom bar's Start/Stop and Export buttons of the main window.
QAbstractButton *startButton(QWidget *window);
QAbstractButton *exportButton(QWidget *window);
// Presses Start and waits for the run to come on, then for it to end by itself
// (the instrument's scan count) and its readings to be handed over.
bool runToItsEnd(QWidget *window, int timeoutMs = 30000);

} // namespace RunTestTools
