// The data-logging page of the real main window against the simulated
// instrument: its layout, every choice sent, the read-back of the trigger
// and logging settings, the clock, the stored states and a reconnection.

#include "app/instrumentsync.h"
#include "app/mainwidget.h"
#include "display/widgets/loadingview.h"
#include "display/widgets/timepicker.h"
#include "instrument/cdevicevisa.h"
#include "instrument/sharedstate.h"
#include "support/e2eshots.h"
#include "support/programstylesheet.h"
#include "support/simulatedinstrument.h"
#include "support/xvfbdisplay.h"
#include "windowtesttools.h"

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// What the read-back asks, in its order; a table row lists only the rest.
const QStringList kReadBackQueries = {
    QStringLiteral("TRIG:SOUR?"), QStringLiteral("TRIG:TIM?"), QStringLiteral("TRIG:COUN?"),
    QStringLiteral("MMEM:LOG:ENAB?"), QStringLiteral("MMEM:FORM:READ:RLIM?"),
    QStringLiteral("MMEM:FORM:READ:RLIM:COUN?"), QStringLiteral("ROUT:MON:STAT?"), QStringLiteral("STAT:OPER:COND?")};

QStringList storedStateQueries()
{
    QStringList out{QStringLiteral("SYST:PERS:MOD:DEF?"), QStringLiteral("SYST:PERS:MOD?")};
    for (int i = 1; i <= 5; ++i)
        out << QStringLiteral("MEM:STAT:NAME? %1").arg(i) << QStringLiteral("MEM:STAT:VAL? %1").arg(i);
    return out;
}

// "key=value,key=value" into pairs.
QList<QPair<QString, QString>> parseStates(const QString &text)
{
    QList<QPair<QString, QString>> out;
    // Splitting on commas with empty parts skipped means an empty text gives no pairs, so a table
    // row with "" checks nothing. The key is the text before the first '=' and the value is
    // everything after it; a part without '=' becomes a key with an empty value.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.append({part.section(QLatin1Char('='), 0, 0), part.section(QLatin1Char('='), 1)});
    return out;
}

} // namespace

// The data-logging page's widgets, found by their names.
struct PageWidgets
{
    // Every pointer stays null until initTestCase looks the widget up by object name, and
    // initTestCase stops the run if any lookup fails, so the cases use these pointers unchecked.
    QCheckBox *usbCheck = nullptr;
    QCheckBox *rowLimitCheck = nullptr;
    QSpinBox *rowLimitSpin = nullptr;
    QRadioButton *startImmediateRadio = nullptr;
    QRadioButton *startAtTimeRadio = nullptr;
    QRadioButton *startAlarmRadio = nullptr;
    QComboBox *alarmCombo = nullptr;
    QGroupBox *intervalGroup = nullptr;
    QRadioButton *intervalMinimumRadio = nullptr;
    QRadioButton *intervalCustomRadio = nullptr;
    TimePicker *intervalPicker = nullptr;
    QRadioButton *intervalExternalRadio = nullptr;
    QRadioButton *intervalManualRadio = nullptr;
    QRadioButton *stopImmediateRadio = nullptr;
    QRadioButton *stopElapsedRadio = nullptr;
    TimePicker *elapsedPicker = nullptr;
    QRadioButton *stopCountRadio = nullptr;
    QSpinBox *stopCountSpin = nullptr;
    QWidget *dataLogPage = nullptr;
    QScrollArea *dataLogScrollArea = nullptr;
};

// All cases share one window and one simulated instrument, both built once in initTestCase. Each
// case that changes the page therefore starts from resetPage, and readBackOrderAndClock reads the
// lines saved at construction rather than fresh ones.
class TestDataLogPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void layout();
    void pageFitsItsColumn_data();
    void pageFitsItsColumn();
    void previewKeepsBuildText();
    void choices_data();
    void choices();
    void readBack_data();
    void readBack();
    void readBackOrderAndClock();
    void clockAndStoredStates();
    void readBackNeedsConnection();
    void reconnectionShowsInstrument();
    void endToEndUnderXvfb();

private:
    // Lines the program sent since the last call, without the acquisition
    // thread's polling.
    QStringList newLines();
    // Back to the page's defaults; what that sends is not looked at.
    void resetPage();
    // Returns false for an action it does not recognise, and the callers turn that into a failure
    // naming the action.
    bool act(const QString &action);
    // An unknown key fails the case, so a mistyped key in a table row cannot pass silently.
    void checkStates(const QString &states);

    // Owns the simulated instrument. cleanupTestCase destroys it only after the window and the
    // shared device session are gone.
    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
    PageWidgets m_page;
    // Everything the program sent while the window was being built. It is taken once, right after
    // construction, for readBackOrderAndClock.
    QStringList m_constructionLines;
    // A cursor into the simulator's received lines. newLines advances it through
    // sessionLinesSince, so each call returns only the lines that arrived after the previous call.
    int m_seen = 0;
};

void TestDataLogPage::initTestCase()
{
    // A two-channel module keeps the channel tree (and the window's start) small.
    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:5");
    m_sim = std::make_unique<SimulatedInstrument>(options);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // The first operation-condition query gets the signed idle reply. The readBack rows show that
    // an unsigned or empty reply makes the page send ABOR, so this keeps construction from sending
    // it.
    QVERIFY(m_sim->overrideReply(QStringLiteral("STAT:OPER:COND?"), QStringLiteral("+256"), 1));
    // The resource must be set before MainWidget is constructed, because the QVERIFY right after
    // the construction expects the window to be connected already.
    instrumentResource = m_sim->resource();
    m_window = std::make_unique<MainWidget>();
    QVERIFY(instrumentConnected);
    // Besides saving the construction lines, this call moves m_seen past them, so the first case's
    // newLines starts clean.
    m_constructionLines = newLines();
    m_page.usbCheck = m_window->findChild<QCheckBox *>(QStringLiteral("usbCheck"));
    m_page.rowLimitCheck = m_window->findChild<QCheckBox *>(QStringLiteral("rowLimitCheck"));
    m_page.rowLimitSpin = m_window->findChild<QSpinBox *>(QStringLiteral("rowLimitSpin"));
    m_page.startImmediateRadio = m_window->findChild<QRadioButton *>(QStringLiteral("startImmediateRadio"));
    m_page.startAtTimeRadio = m_window->findChild<QRadioButton *>(QStringLiteral("startAtTimeRadio"));
    m_page.startAlarmRadio = m_window->findChild<QRadioButton *>(QStringLiteral("startAlarmRadio"));
    m_page.alarmCombo = m_window->findChild<QComboBox *>(QStringLiteral("alarmCombo"));
    m_page.intervalGroup = m_window->findChild<QGroupBox *>(QStringLiteral("intervalGroup"));
    m_page.intervalMinimumRadio = m_window->findChild<QRadioButton *>(QStringLiteral("intervalMinimumRadio"));
    m_page.intervalCustomRadio = m_window->findChild<QRadioButton *>(QStringLiteral("intervalCustomRadio"));
    m_page.intervalPicker = m_window->findChild<TimePicker *>(QStringLiteral("intervalPicker"));
    m_page.intervalExternalRadio = m_window->findChild<QRadioButton *>(QStringLiteral("intervalExternalRadio"));
    m_page.intervalManualRadio = m_window->findChild<QRadioButton *>(QStringLiteral("intervalManualRadio"));
    m_page.stopImmediateRadio = m_window->findChild<QRadioButton *>(QStringLiteral("stopImmediateRadio"));
    m_page.stopElapsedRadio = m_window->findChild<QRadioButton *>(QStringLiteral("stopElapsedRadio"));
    m_page.elapsedPicker = m_window->findChild<TimePicker *>(QStringLiteral("elapsedPicker"));
    m_page.stopCountRadio = m_window->findChild<QRadioButton *>(QStringLiteral("stopCountRadio"));
    m_page.stopCountSpin = m_window->findChild<QSpinBox *>(QStringLiteral("stopCountSpin"));
    m_page.dataLogPage = m_window->findChild<QWidget *>(QStringLiteral("dataLogPage"));
    m_page.dataLogScrollArea = m_window->findChild<QScrollArea *>(QStringLiteral("dataLogScrollArea"));
    QVERIFY(m_page.usbCheck);
    QVERIFY(m_page.rowLimitCheck);
    QVERIFY(m_page.rowLimitSpin);
    QVERIFY(m_page.startImmediateRadio);
    QVERIFY(m_page.startAtTimeRadio);
    QVERIFY(m_page.startAlarmRadio);
    QVERIFY(m_page.alarmCombo);
    QVERIFY(m_page.intervalGroup);
    QVERIFY(m_page.intervalMinimumRadio);
    QVERIFY(m_page.intervalCustomRadio);
    QVERIFY(m_page.intervalPicker);
    QVERIFY(m_page.intervalExternalRadio);
    QVERIFY(m_page.intervalManualRadio);
    QVERIFY(m_page.stopImmediateRadio);
    QVERIFY(m_page.stopElapsedRadio);
    QVERIFY(m_page.elapsedPicker);
    QVERIFY(m_page.stopCountRadio);
    QVERIFY(m_page.stopCountSpin);
    QVERIFY(m_page.dataLogPage);
    QVERIFY(m_page.dataLogScrollArea);
    // Several later checks depend on real geometry and visibility, such as scroll bars, isVisible
    // and mapTo, which only exist once the window is shown and exposed.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDataLogPage::cleanupTestCase()
{
    // The window goes first, then the shared VISA session is closed while the simulator still
    // runs, and the simulator is destroyed last.
    m_window.reset();
    visaDevice->close();
    m_sim.reset();
}

QStringList TestDataLogPage::newLines()
{
    // The two excluded queries can turn up at any point between other lines. Left in, they would
    // break the exact list comparisons in choices and readBack.
    return sessionLinesSince(*m_sim, &m_seen, {QStringLiteral("STAT:OPER:EVEN?"), QStringLiteral("DATA:POIN?")});
}

void TestDataLogPage::resetPage()
{
    // The radios are clicked, so their handlers run and may send lines. The combo and the picker
    // are changed under QSignalBlocker so that their change handlers do not react at all.
    const PageWidgets &w = m_page;
    w.startImmediateRadio->click();
    w.intervalMinimumRadio->click();
    w.stopCountRadio->click();
    w.stopCountSpin->setValue(1);
    w.usbCheck->setChecked(false);
    w.rowLimitCheck->setChecked(true);
    w.rowLimitSpin->setValue(65536);
    {
        const QSignalBlocker blocker(w.alarmCombo);
        // Index 0 is set with its signals blocked. The choices rows show that a changed alarm
        // index sends a trigger source while the alarm start is chosen.
        w.alarmCombo->setCurrentIndex(0);
    }
    {
        const QSignalBlocker blocker(w.intervalPicker);
        // These arguments give the picker a value of 10, which the layout defaults check as
        // pickerValue=10.
        w.intervalPicker->setTime(0, 0, 0, 10, 0);
    }
    // readBack clears its overrides only at its end, and a failing QVERIFY returns early. Clearing
    // here keeps any leftovers from answering the next case's queries.
    m_sim->clearReplyOverride();
    newLines();
}

// "click:<member>", "alarm:<index>", "spin:<n>", "usb:<0|1>", "picker:d:h:m:s:ms".
bool TestDataLogPage::act(const QString &action)
{
    const PageWidgets &w = m_page;
    // The first field always exists, because splitting even an empty string yields one element.
    // value(1) gives an empty string when the field is absent, so a bare "click" fails the radio
    // lookup, and a bare "alarm" selects index 0.
    const QStringList f = action.split(QLatin1Char(':'));
    const QMap<QString, QRadioButton *> radios = {
        {QStringLiteral("startImmediate"), w.startImmediateRadio}, {QStringLiteral("startAtTime"), w.startAtTimeRadio},
        {QStringLiteral("startAlarm"), w.startAlarmRadio}, {QStringLiteral("minimum"), w.intervalMinimumRadio},
        {QStringLiteral("custom"), w.intervalCustomRadio}, {QStringLiteral("external"), w.intervalExternalRadio},
        {QStringLiteral("manual"), w.intervalManualRadio}, {QStringLiteral("stopImmediate"), w.stopImmediateRadio},
        {QStringLiteral("stopElapsed"), w.stopElapsedRadio}, {QStringLiteral("stopCount"), w.stopCountRadio}};
    if (f.at(0) == QLatin1String("click") && radios.contains(f.value(1))) {
        radios.value(f.at(1))->click();
    } else if (f.at(0) == QLatin1String("alarm")) {
        // The index is zero-based. For example "alarm:2" selects the third item, "Alarm3", and the
        // choices table expects TRIG:SOUR ALAR3 for it.
        w.alarmCombo->setCurrentIndex(f.value(1).toInt());
    } else if (f.at(0) == QLatin1String("spin")) {
        w.stopCountSpin->setValue(f.value(1).toInt());
    } else if (f.at(0) == QLatin1String("usb")) {
        // Each "usb" action toggles the box by a click, whatever follows the colon. Two of them in
        // a row turn it on and then off again.
        w.usbCheck->click();
    } else if (f.at(0) == QLatin1String("picker") && f.size() == 6) {
        // Exactly six fields are required. For example "picker:0:0:0:3:0" calls
        // setTime(0,0,0,3,0), and the "TIM unreadable" row then expects the picker to keep the
        // value 3.
        w.intervalPicker->setTime(f.at(1).toInt(), f.at(2).toInt(), f.at(3).toInt(), f.at(4).toInt(), f.at(5).toInt());
    } else {
        return false;
    }
    return true;
}

// Keys: start, interval, stop (the checked radio), intervalGroup, alarmCombo,
// picker, elapsed, count, rowLimit (enabled 0/1), alarmIndex, spin, rows,
// usb, rowLimitOn, pickerValue.
void TestDataLogPage::checkStates(const QString &states)
{
    const PageWidgets &w = m_page;
    const QMap<QString, QRadioButton *> starts = {{QStringLiteral("immediate"), w.startImmediateRadio},
                                                  {QStringLiteral("atTime"), w.startAtTimeRadio},
                                                  {QStringLiteral("alarm"), w.startAlarmRadio}};
    const QMap<QString, QRadioButton *> intervals = {{QStringLiteral("minimum"), w.intervalMinimumRadio},
                                                     {QStringLiteral("custom"), w.intervalCustomRadio},
                                                     {QStringLiteral("external"), w.intervalExternalRadio},
                                                     {QStringLiteral("manual"), w.intervalManualRadio}};
    const QMap<QString, QRadioButton *> stops = {{QStringLiteral("immediate"), w.stopImmediateRadio},
                                                 {QStringLiteral("elapsed"), w.stopElapsedRadio},
                                                 {QStringLiteral("count"), w.stopCountRadio}};
    // For these keys the value is compared with isEnabled, not with the widget's content. "count"
    // and "elapsed" therefore check whether the spin and the elapsed picker can be used, while
    // "spin" checks the spin's number.
    const QMap<QString, QWidget *> enabled = {
        {QStringLiteral("intervalGroup"), w.intervalGroup}, {QStringLiteral("alarmCombo"), w.alarmCombo},
        {QStringLiteral("picker"), w.intervalPicker}, {QStringLiteral("elapsed"), w.elapsedPicker},
        {QStringLiteral("count"), w.stopCountSpin}, {QStringLiteral("rowLimit"), w.rowLimitSpin}};
    for (const auto &state : parseStates(states)) {
        const QString &key = state.first;
        const QString &value = state.second;
        // "key=value" is used as the failure message, so a failing check names the exact entry of
        // the row.
        const QByteArray what = (key + QLatin1Char('=') + value).toUtf8();
        if (key == QLatin1String("start"))
            QVERIFY2(starts.value(value)->isChecked(), what.constData());
        else if (key == QLatin1String("interval"))
            QVERIFY2(intervals.value(value)->isChecked(), what.constData());
        else if (key == QLatin1String("stop"))
            QVERIFY2(stops.value(value)->isChecked(), what.constData());
        else if (enabled.contains(key))
            QVERIFY2(enabled.value(key)->isEnabled() == (value == QLatin1String("1")), what.constData());
        else if (key == QLatin1String("alarmIndex"))
            QVERIFY2(w.alarmCombo->currentIndex() == value.toInt(), what.constData());
        else if (key == QLatin1String("spin"))
            QVERIFY2(w.stopCountSpin->value() == value.toInt(), what.constData());
        else if (key == QLatin1String("rows"))
            QVERIFY2(w.rowLimitSpin->value() == value.toInt(), what.constData());
        else if (key == QLatin1String("usb"))
            QVERIFY2(w.usbCheck->isChecked() == (value == QLatin1String("1")), what.constData());
        else if (key == QLatin1String("rowLimitOn"))
            QVERIFY2(w.rowLimitCheck->isChecked() == (value == QLatin1String("1")), what.constData());
        else if (key == QLatin1String("pickerValue"))
            QVERIFY2(qFuzzyCompare(w.intervalPicker->value(), value.toDouble()),
                     qPrintable(QStringLiteral("%1, picker shows %2").arg(QString::fromUtf8(what))
                                    .arg(w.intervalPicker->value(), 0, 'f', 3)));
        else
            QFAIL(what.constData());
    }
}

void TestDataLogPage::layout()
{
    const PageWidgets &w = m_page;
    QCOMPARE(w.dataLogScrollArea->widget(), w.dataLogPage);
    QCOMPARE(w.dataLogPage->styleSheet(), QStringLiteral("background:rgb(63,63,63);"));
    // The page's own layout must be vertical. Each of its items is taken to be a group box, and
    // their titles give the five section names in order.
    auto *page = qobject_cast<QVBoxLayout *>(w.dataLogPage->layout());
    QVERIFY(page);
    QCOMPARE(page->spacing(), 5);
    QCOMPARE(page->contentsMargins(), QMargins(10, 10, 10, 10));
    QStringList titles;
    for (int i = 0; i < page->count(); ++i)
        titles << qobject_cast<QGroupBox *>(page->itemAt(i)->widget())->title();
    QCOMPARE(titles, (QStringList{"数据记录", "开始数据记录", "扫描时间间隔", "停止数据记录", "Start Digitizing"}));

    // The two kinds of quotation marks.
    QCOMPARE(w.startImmediateRadio->text(), QStringLiteral("使用\"开始\"按钮立即开始"));
    QCOMPARE(w.stopImmediateRadio->text(), QString::fromUtf8("使用\u201C停止\u201D按钮立即停止"));
    QCOMPARE(w.startImmediateRadio->styleSheet(), QStringLiteral("color:#D3D3D3;"));

    // Defaults.
    checkStates(QStringLiteral("start=immediate,interval=minimum,stop=count,intervalGroup=1,alarmCombo=0,"
                               "picker=0,elapsed=0,count=1,rowLimit=0,alarmIndex=0,spin=1,rows=65536,usb=0,"
                               "rowLimitOn=1,pickerValue=10"));
    // The row-limit box starts disabled because USB logging starts unchecked. choices asserts that
    // the box's enabled state always follows the USB box.
    QVERIFY(!w.rowLimitCheck->isEnabled());
    // The readBack rows rely on this range. A row count of 1e300 clamps to 100000, and an
    // unreadable one leaves 65536.
    QCOMPARE(w.rowLimitSpin->minimum(), 65536);
    QCOMPARE(w.rowLimitSpin->maximum(), 100000);
    // The readBack rows rely on this range. A count of 5E+12 clamps to 1000000, and -5 clamps to
    // 1.
    QCOMPARE(w.stopCountSpin->minimum(), 1);
    QCOMPARE(w.stopCountSpin->maximum(), 1000000);
    QStringList alarms;
    for (int i = 0; i < w.alarmCombo->count(); ++i)
        alarms << w.alarmCombo->itemText(i);
    QCOMPARE(alarms, (QStringList{"Alarm1", "Alarm2", "Alarm3", "Alarm4"}));
    QCOMPARE(w.intervalPicker->maximumWidth(), 180);
    QCOMPARE(w.elapsedPicker->maximumWidth(), 136);
    QCOMPARE(w.elapsedPicker->value(), 10.0);
    QVERIFY(w.usbCheck->text() == QStringLiteral("记录到 USB") && !w.usbCheck->isChecked());

    // Radios are exclusive within their group box only.
    QCOMPARE(w.startAtTimeRadio->parentWidget(), w.startImmediateRadio->parentWidget());
    QCOMPARE(w.intervalManualRadio->parentWidget(), w.intervalGroup);
    QCOMPARE(w.stopCountRadio->parentWidget(), w.stopImmediateRadio->parentWidget());
    QCOMPARE(w.stopCountRadio->parentWidget()->layout()->spacing(), 0);

    // Horizontal rows end with a 20 x 20 expanding spacer.
    auto *logGroup = qobject_cast<QGroupBox *>(page->itemAt(0)->widget());
    // Only the first group's horizontal sub-layouts count as rows; widgets placed directly in the
    // group's layout are skipped. Exactly five rows must be found.
    int rows = 0;
    for (int i = 0; i < logGroup->layout()->count(); ++i) {
        auto *row = qobject_cast<QHBoxLayout *>(logGroup->layout()->itemAt(i)->layout());
        if (!row)
            continue;
        ++rows;
        // The spacer has to be the last item of each row, not just somewhere in it.
        QSpacerItem *spacer = row->itemAt(row->count() - 1)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizeHint(), QSize(20, 20));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    }
    QCOMPARE(rows, 5);

    // Style sheets as given, the double blanks included.
    QStringList labelStyles;
    for (QLabel *label : logGroup->findChildren<QLabel *>())
        labelStyles << label->text().left(6) + QLatin1Char('|') + label->styleSheet();
    QVERIFY2(labelStyles.contains(QStringLiteral("文件名:|color:  #D3D3D3;")), qPrintable(labelStyles.join('\n')));
    QVERIFY(labelStyles.contains(QStringLiteral("0|background: #2D2D2D; color: #FFFFFF; padding: 2px;")));
    auto *edit = logGroup->findChild<QLineEdit *>();
    QCOMPARE(edit->text(), QStringLiteral("LGX6085E Data Log"));
    QCOMPARE(edit->minimumWidth(), 150);
    QCOMPARE(edit->styleSheet(), QStringLiteral("background: black;"));

    // The comment box: its limit is only told, never enforced.
    auto *comment = logGroup->findChild<QTextEdit *>();
    QCOMPARE(comment->placeholderText(), QStringLiteral("自由格式的文本最多包含500个字符"));
    // 600 characters, more than the count the placeholder states, stay whole, which shows that the
    // page enforces no limit.
    comment->setPlainText(QString(600, QLatin1Char('x')));
    QCOMPARE(comment->toPlainText().size(), 600);
    comment->clear();

    // Date editors: the start at a set time cannot go before the page was built.
    const QList<QDateTimeEdit *> editors = w.dataLogPage->findChildren<QDateTimeEdit *>();
    // There are exactly two editors. One of them holds a fixed date and time and is skipped in the
    // loop; the any_of check below proves that this editor exists.
    QCOMPARE(editors.size(), 2);
    for (QDateTimeEdit *editor : editors) {
        QCOMPARE(editor->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (editor->dateTime() == QDateTime(QDate(2025, 6, 19), QTime(7, 59, 1)))
            continue;
        // The 600-second tolerance covers the time between building the window in initTestCase and
        // this check.
        QVERIFY(qAbs(editor->minimumDateTime().secsTo(QDateTime::currentDateTime())) < 600);
        QCOMPARE(editor->dateTime(), editor->minimumDateTime());
    }
    QVERIFY(std::any_of(editors.begin(), editors.end(), [](QDateTimeEdit *e) {
        return e->dateTime() == QDateTime(QDate(2025, 6, 19), QTime(7, 59, 1));
    }));
}

void TestDataLogPage::pageFitsItsColumn_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("x11Font");
    // The window's first size, the stand-in parent's, a tall and a wide one.
    for (const QSize size : {QSize(600, 400), QSize(760, 600), QSize(1000, 1024), QSize(1280, 900)}) {
        QTest::addRow("%dx%d", size.width(), size.height()) << size << false;
        QTest::addRow("%dx%d, X11 font", size.width(), size.height()) << size << true;
    }
}

// At the window's sizes the page fits its 320 px column under the program's
// sheet: no sideways scroll, not even after a switch of tabs, and every text
// whole (a wrapping one tall enough for its lines).
void TestDataLogPage::pageFitsItsColumn()
{
    QFETCH(QSize, size);
    QFETCH(bool, x11Font);
    const PageWidgets &w = m_page;
    // The current application font is saved so the guard below can put it back.
    const QFont font = QApplication::font();
    if (x11Font)
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    QVERIFY(applyProgramStyleSheet());
    const QSize before = m_window->size();
    // qScopeGuard runs on every exit, a failing QVERIFY included. Later cases therefore see the
    // original font, no style sheet, the old size, no focus and the page scrolled to its top.
    auto restore = qScopeGuard([&] {
        qApp->setStyleSheet(QString());
        QApplication::setFont(font);
        m_window->resize(before);
        w.stopCountSpin->clearFocus();
        w.dataLogScrollArea->verticalScrollBar()->setValue(0);
    });
    m_window->resize(size);
    // The scroll area is itself a tab page, and the tab widget's internal stack sits between the
    // two, hence two parent steps up. Switching to index 0 and back to index 1, the data-log tab,
    // repeats what a user's tab switch does.
    auto *tabs = qobject_cast<QTabWidget *>(w.dataLogScrollArea->parentWidget()->parentWidget());
    QVERIFY(tabs);
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    QScrollArea *area = w.dataLogScrollArea;
    QWidget *viewport = area->viewport();
    // A resize takes effect through events, so the case waits until the page's width has followed
    // the viewport before measuring anything.
    QTRY_COMPARE(w.dataLogPage->width(), viewport->width());

    // A maximum of 0 means the horizontal scroll bar has no range at all, not merely that it sits
    // at 0.
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    QVERIFY2(viewport->width() <= 320, qPrintable(QString::number(viewport->width())));
    QStringList cut;
    for (QWidget *child : w.dataLogPage->findChildren<QWidget *>()) {
        // Only labels and buttons that are visible within the page are checked, since those are
        // the widgets that carry text.
        if (!child->isVisibleTo(w.dataLogPage) || !(qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child)))
            continue;
        const QRect at(child->mapTo(viewport, QPoint(0, 0)), child->size());
        // A wrapping widget counts as whole when its height reaches heightForWidth at its current
        // width; any other widget needs at least its hint width. For example, a label that wants
        // 180 px but got 170 is listed as cut.
        const bool whole = child->hasHeightForWidth() ? child->height() >= child->heightForWidth(child->width())
                                                      : child->width() >= child->sizeHint().width();
        // at.right() is inclusive, so a child ending exactly at the viewport's width already
        // sticks out by one pixel.
        if (at.left() < 0 || at.right() >= viewport->width() || !whole)
            cut << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 wants %7x%8")
                       .arg(QString::fromLatin1(child->metaObject()->className()),
                            child->property("text").toString() + child->property("title").toString())
                       .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                       .arg(child->sizeHint().width()).arg(child->sizeHint().height());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    // The page does not move sideways when a field deep in it takes the focus.
    m_window->activateWindow();
    // A focused spin and ensureWidgetVisible on the elapsed picker could each scroll the page.
    // After a further tab switch, the horizontal position must still be 0.
    w.stopCountSpin->setFocus(Qt::TabFocusReason);
    area->ensureWidgetVisible(w.elapsedPicker);
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    QCOMPARE(area->horizontalScrollBar()->value(), 0);
}

void TestDataLogPage::previewKeepsBuildText()
{
    auto *logGroup = qobject_cast<QGroupBox *>(m_page.dataLogPage->layout()->itemAt(0)->widget());
    QLabel *preview = nullptr;
    // The preview is the label whose text starts with the line edit's default file name followed
    // by a space.
    for (QLabel *label : logGroup->findChildren<QLabel *>()) {
        if (label->text().startsWith(QLatin1String("LGX6085E Data Log ")))
            preview = label;
    }
    QVERIFY(preview);
    // The expected shape is the name, the date, the time with dashes in place of colons, and a
    // trailing " 0".
    const QRegularExpression shape(QStringLiteral("^LGX6085E Data Log \\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2} 0$"));
    QVERIFY2(shape.match(preview->text()).hasMatch(), qPrintable(preview->text()));
    const QString built = preview->text();
    // Changing the name and toggling every check box in the group must leave the preview text as
    // it was built.
    logGroup->findChild<QLineEdit *>()->setText(QStringLiteral("other"));
    for (QCheckBox *box : logGroup->findChildren<QCheckBox *>())
        box->setChecked(!box->isChecked());
    QCOMPARE(preview->text(), built);
    // The name and every box are restored, so later cases such as choices find USB logging
    // unchecked again.
    logGroup->findChild<QLineEdit *>()->setText(QStringLiteral("LGX6085E Data Log"));
    for (QCheckBox *box : logGroup->findChildren<QCheckBox *>())
        box->setChecked(!box->isChecked());
    QCOMPARE(newLines(), QStringList()); // none of it is sent
}

void TestDataLogPage::choices_data()
{
    // Each row gives the actions applied after resetPage, every line expected on the wire in order
    // (without the polling), and the states checked afterwards.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("states");

    QTest::newRow("start at a set time") << QStringList{"click:startAtTime"} << QStringList{"TRIG:SOUR IMM"}
                                         << "start=atTime,intervalGroup=1,alarmCombo=0";
    // Clicking a radio that is already checked sends nothing, hence the empty list.
    QTest::newRow("immediate start again") << QStringList{"click:startImmediate"} << QStringList{}
                                           << "start=immediate";
    QTest::newRow("alarm start with Alarm3") << QStringList{"alarm:2", "click:startAlarm"}
                                             << QStringList{"TRIG:SOUR ALAR3"} << "intervalGroup=0,alarmCombo=1";
    // Clicking the alarm start sends ALAR1 for index 0. The later index change sends ALAR4,
    // because the alarm start is chosen.
    QTest::newRow("Alarm4 while the alarm start is chosen")
        << QStringList{"click:startAlarm", "alarm:3"} << QStringList{"TRIG:SOUR ALAR1", "TRIG:SOUR ALAR4"}
        << "start=alarm,alarmIndex=3";
    QTest::newRow("alarm start and back") << QStringList{"click:startAlarm", "click:startImmediate"}
                                          << QStringList{"TRIG:SOUR ALAR1", "TRIG:SOUR IMM"}
                                          << "intervalGroup=1,alarmCombo=0";
    QTest::newRow("custom interval") << QStringList{"click:custom"} << QStringList{"TRIG:SOUR TIM"}
                                     << "picker=1,interval=custom";
    QTest::newRow("external trigger") << QStringList{"click:custom", "click:external"}
                                      << QStringList{"TRIG:SOUR TIM", "TRIG:SOUR EXT"} << "picker=0";
    QTest::newRow("manual trigger") << QStringList{"click:manual"} << QStringList{"TRIG:SOUR BUS"} << "picker=0";
    QTest::newRow("minimum again") << QStringList{"click:custom", "click:minimum"}
                                   << QStringList{"TRIG:SOUR TIM", "TRIG:SOUR IMM"} << "picker=0";
    // The custom interval sends TIM and the alarm start sends ALAR1. The immediate start then
    // sends TIM again, because the custom interval radio stayed checked.
    QTest::newRow("immediate start after a custom interval")
        << QStringList{"click:custom", "click:startAlarm", "click:startImmediate"}
        << QStringList{"TRIG:SOUR TIM", "TRIG:SOUR ALAR1", "TRIG:SOUR TIM"} << "interval=custom,picker=1";
    // External sends EXT. The set-time start then sends EXT again, keeping the chosen interval
    // source.
    QTest::newRow("set time after external trigger")
        << QStringList{"click:external", "click:startAtTime"} << QStringList{"TRIG:SOUR EXT", "TRIG:SOUR EXT"}
        << "start=atTime";
    QTest::newRow("stop with the button") << QStringList{"click:stopImmediate"} << QStringList{"TRIG:COUN INF"}
                                          << "count=0,elapsed=0";
    QTest::newRow("stop after elapsed time") << QStringList{"click:stopElapsed"} << QStringList{"TRIG:COUN INF"}
                                             << "count=0,elapsed=1";
    // The spin's 7 is sent and followed by SYST:ERR?. The elapsed stop sends INF, and the return
    // to N scans sends the spin's 7 again.
    QTest::newRow("back to N scans") << QStringList{"spin:7", "click:stopElapsed", "click:stopCount"}
                                     << QStringList{"TRIG:COUN 7", "SYST:ERR?", "TRIG:COUN INF", "TRIG:COUN 7"}
                                     << "count=1,elapsed=0";
    QTest::newRow("count 7") << QStringList{"spin:7"} << QStringList{"TRIG:COUN 7", "SYST:ERR?"} << "spin=7";
    QTest::newRow("N scans again") << QStringList{"click:stopCount"} << QStringList{} << "stop=count";
    // The USB box sends nothing; only the row-limit spin's enabled state follows it.
    QTest::newRow("usb on") << QStringList{"usb"} << QStringList{} << "rowLimit=1,usb=1";
    QTest::newRow("usb on and off") << QStringList{"usb", "usb"} << QStringList{} << "rowLimit=0,usb=0";
}

void TestDataLogPage::choices()
{
    QFETCH(QStringList, actions);
    QFETCH(QStringList, expected);
    QFETCH(QString, states);

    resetPage();
    for (const QString &action : qAsConst(actions))
        QVERIFY2(act(action), qPrintable(action));
    QCOMPARE(newLines(), expected);
    checkStates(states);
    // checkStates reports through QVERIFY2 inside a helper, whose early return only leaves the
    // helper. The case therefore checks for a failure itself before going on.
    if (QTest::currentTestFailed())
        return;
    // The rule behind the rows: the row-limit check follows the USB check too.
    QCOMPARE(m_page.rowLimitCheck->isEnabled(), m_page.usbCheck->isChecked());
}

void TestDataLogPage::readBack_data()
{
    // Each row gives setup actions, replies that replace defaults, the lines sent besides the
    // read-back's own queries, and the states expected afterwards.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("replies"); // "QUERY?=reply"
    QTest::addColumn<QStringList>("back");    // lines sent beyond the read-back's own queries
    QTest::addColumn<QString>("states");

    QTest::newRow("IMM after the alarm start") << QStringList{"click:startAlarm"} << QStringList{"TRIG:SOUR?=IMM"}
                                               << QStringList{}
                                               << "start=immediate,interval=minimum,intervalGroup=1,alarmCombo=0";
    QTest::newRow("ALAR2") << QStringList{} << QStringList{"TRIG:SOUR?=ALAR2"} << QStringList{}
                           << "start=alarm,alarmIndex=1,intervalGroup=0,alarmCombo=1";
    // +9.00617E+04 is 90061.7 seconds, which the picker must show unchanged.
    QTest::newRow("TIM 90061.7") << QStringList{} << QStringList{"TRIG:SOUR?=TIM", "TRIG:TIM?=+9.00617E+04"}
                                 << QStringList{} << "interval=custom,picker=1,pickerValue=90061.7";
    // 1e9 seconds exceeds the picker's range and is shown as 360000.
    QTest::newRow("TIM above the maximum") << QStringList{} << QStringList{"TRIG:SOUR?=TIM", "TRIG:TIM?=1e9"}
                                           << QStringList{} << "interval=custom,pickerValue=360000";
    QTest::newRow("TIM unreadable") << QStringList{"picker:0:0:0:3:0"} << QStringList{"TRIG:SOUR?=TIM", "TRIG:TIM?=x"}
                                    << QStringList{} << "interval=custom,picker=1,pickerValue=3";
    // An EXT source moves the start back to immediate and checks the external interval.
    QTest::newRow("EXT after the alarm start") << QStringList{"click:startAlarm"} << QStringList{"TRIG:SOUR?=EXT"}
                                               << QStringList{}
                                               << "start=immediate,interval=external,intervalGroup=1,picker=0";
    QTest::newRow("BUS keeps a set-time start") << QStringList{"click:startAtTime", "click:custom"}
                                                << QStringList{"TRIG:SOUR?=BUS"} << QStringList{}
                                                << "start=atTime,interval=manual,picker=0";
    QTest::newRow("empty source") << QStringList{"click:custom"} << QStringList{"TRIG:SOUR?="} << QStringList{}
                                  << "interval=custom,picker=1";
    // The source is matched case-sensitively, so "imm" is not recognised and the custom interval
    // stays.
    QTest::newRow("lower-case source") << QStringList{"click:custom"} << QStringList{"TRIG:SOUR?=imm"}
                                       << QStringList{} << "interval=custom";

    // +9.9E+37 is read as endless. The page switches to the button stop and sends INF for it, but
    // only when N scans was chosen before.
    QTest::newRow("endless count, N scans before") << QStringList{} << QStringList{"TRIG:COUN?=+9.9E+37"}
                                                   << QStringList{"TRIG:COUN INF"} << "stop=immediate,count=0";
    QTest::newRow("endless count, button stop before")
        << QStringList{"click:stopImmediate"} << QStringList{"TRIG:COUN?=+9.9E+37"} << QStringList{}
        << "stop=immediate";
    QTest::newRow("100 with the spin at 1") << QStringList{} << QStringList{"TRIG:COUN?=+100"}
                                            << QStringList{"TRIG:COUN 100", "SYST:ERR?"} << "stop=count,spin=100";
    // Leaving the button stop first sends the N-scans choice with the spin's old 1, then the
    // read-back's 100 and an error query.
    QTest::newRow("100 after the button stop")
        << QStringList{"click:stopImmediate"} << QStringList{"TRIG:COUN?=+100"}
        << QStringList{"TRIG:COUN 1", "TRIG:COUN 100", "SYST:ERR?"} << "stop=count,spin=100,count=1";
    QTest::newRow("100 with the spin at 100") << QStringList{"spin:100"} << QStringList{"TRIG:COUN?=+100"}
                                              << QStringList{} << "spin=100";
    QTest::newRow("count unreadable") << QStringList{"spin:7", "click:stopImmediate"}
                                      << QStringList{"TRIG:COUN?=x"} << QStringList{} << "stop=immediate,spin=7";
    QTest::newRow("count empty") << QStringList{"spin:7"} << QStringList{"TRIG:COUN?="} << QStringList{}
                                 << "stop=count,spin=7";
    QTest::newRow("count not finite") << QStringList{"spin:7"} << QStringList{"TRIG:COUN?=inf"} << QStringList{}
                                      << "stop=count,spin=7";
    QTest::newRow("count beyond an int") << QStringList{} << QStringList{"TRIG:COUN?=+5E+12"}
                                         << QStringList{"TRIG:COUN 1000000", "SYST:ERR?"} << "spin=1000000";
    // 1e300 is treated like the endless count, not clamped to the spin's maximum.
    QTest::newRow("count 1e300") << QStringList{} << QStringList{"TRIG:COUN?=1e300"} << QStringList{"TRIG:COUN INF"}
                                 << "stop=immediate";
    QTest::newRow("count below one") << QStringList{"spin:7"} << QStringList{"TRIG:COUN?=-5"}
                                     << QStringList{"TRIG:COUN 1", "SYST:ERR?"} << "spin=1";

    QTest::newRow("idle instrument") << QStringList{} << QStringList{"STAT:OPER:COND?=+256"} << QStringList{} << "";
    // Only the exact signed reply counts as idle; an unsigned or an empty one makes the page send
    // ABOR.
    QTest::newRow("condition without sign") << QStringList{} << QStringList{"STAT:OPER:COND?=256"}
                                            << QStringList{"ABOR"} << "";
    QTest::newRow("condition empty") << QStringList{} << QStringList{"STAT:OPER:COND?="} << QStringList{"ABOR"} << "";

    // A row-limit reply of 0 unchecks the limit box, and USB logging on enables it.
    QTest::newRow("usb logging and row limit")
        << QStringList{} << QStringList{"MMEM:LOG:ENAB?=1", "MMEM:FORM:READ:RLIM?=0", "MMEM:FORM:READ:RLIM:COUN?=70000"}
        << QStringList{} << "usb=1,rowLimit=1,rowLimitOn=0,rows=70000";
    QTest::newRow("row count clamped") << QStringList{} << QStringList{"MMEM:FORM:READ:RLIM:COUN?=1e300"}
                                       << QStringList{} << "rows=100000";
    QTest::newRow("row count unreadable") << QStringList{} << QStringList{"MMEM:FORM:READ:RLIM:COUN?=x"}
                                          << QStringList{} << "rows=65536";
}

void TestDataLogPage::readBack()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, replies);
    QFETCH(QStringList, back);
    QFETCH(QString, states);

    resetPage();
    for (const QString &action : qAsConst(setup))
        QVERIFY2(act(action), qPrintable(action));
    newLines();
    // Unless a row says otherwise: an idle instrument at the defaults.
    QStringList all{"TRIG:SOUR?=IMM", "TRIG:COUN?=+1", "MMEM:LOG:ENAB?=0", "MMEM:FORM:READ:RLIM?=1",
                    "MMEM:FORM:READ:RLIM:COUN?=65536", "STAT:OPER:COND?=+256"};
    all += replies;
    for (const QString &reply : qAsConst(all))
        QVERIFY(m_sim->overrideReply(reply.section(QLatin1Char('='), 0, 0), reply.section(QLatin1Char('='), 1), 1));

    // The read-back is called directly on the GUI thread, so all of its lines are present when
    // newLines runs.
    m_window->readLoggingSettings();
    QStringList sent = newLines();
    QStringList asked;
    // The lines are split into the read-back's queries, whose order is checked, and everything
    // else, which must equal the row's "back" list.
    for (const QString &line : qAsConst(sent)) {
        if (kReadBackQueries.contains(line))
            asked << line;
    }
    sent.erase(std::remove_if(sent.begin(), sent.end(),
                              [](const QString &line) { return kReadBackQueries.contains(line); }),
               sent.end());
    QCOMPARE(sent, back);
    QStringList expectedAsked = kReadBackQueries;
    // TRIG:TIM? is expected only when the row's source reply is exactly TIM; otherwise the
    // read-back must not ask it.
    if (!replies.contains(QStringLiteral("TRIG:SOUR?=TIM")))
        expectedAsked.removeAll(QStringLiteral("TRIG:TIM?"));
    QCOMPARE(asked, expectedAsked);
    checkStates(states);
    // Overrides the read-back did not use are dropped here so they cannot answer later cases.
    m_sim->clearReplyOverride();
}

void TestDataLogPage::readBackOrderAndClock()
{
    // At construction: scan list, the logging settings, the clock, the stored
    // states, each exactly once and in that order.
    const QStringList &lines = m_constructionLines;
    const int first = int(lines.indexOf(QStringLiteral("TRIG:SOUR?")));
    // Other lines are sent earlier during construction, so the first source query cannot be at
    // index 0.
    QVERIFY2(first > 0, qPrintable(lines.join('\n')));
    QVERIFY(lines.lastIndexOf(QRegularExpression(QStringLiteral("^ROUT:SCAN"))) < first);
    QStringList expected = kReadBackQueries;
    // The construction-time read-back did not ask TRIG:TIM?, because that query only follows a TIM
    // source. With seven queries left, the clock lines start at first + 7.
    expected.removeAll(QStringLiteral("TRIG:TIM?"));
    QCOMPARE(lines.mid(first, expected.size()), expected);
    const int clock = first + int(expected.size());
    QVERIFY(lines.value(clock).startsWith(QLatin1String("SYST:DATE ")));
    QVERIFY(lines.value(clock + 1).startsWith(QLatin1String("SYST:TIME ")));
    // After the two clock lines come the twelve stored-state queries, each exactly once.
    QCOMPARE(lines.mid(clock + 2, 12), storedStateQueries());
}

void TestDataLogPage::clockAndStoredStates()
{
    newLines();
    const QDateTime before = QDateTime::currentDateTime();
    syncInstrumentClock();
    const QDateTime after = QDateTime::currentDateTime();
    queryStoredStates();
    const QStringList lines = newLines();
    // 14 lines are expected: the date and time lines, then the twelve stored-state queries.
    QCOMPARE(lines.size(), 14);
    const QRegularExpression date(QStringLiteral("^SYST:DATE (\\d{4}),(\\d{2}),(\\d{2})$"));
    // The time carries milliseconds. Without them, a time between before and after could not be
    // checked.
    const QRegularExpression time(QStringLiteral("^SYST:TIME (\\d{2}),(\\d{2}),(\\d{2})\\.(\\d{3})$"));
    const auto d = date.match(lines.at(0));
    const auto t = time.match(lines.at(1));
    QVERIFY2(d.hasMatch(), qPrintable(lines.at(0)));
    QVERIFY2(t.hasMatch(), qPrintable(lines.at(1)));
    const QDateTime sent(QDate(d.captured(1).toInt(), d.captured(2).toInt(), d.captured(3).toInt()),
                         QTime(t.captured(1).toInt(), t.captured(2).toInt(), t.captured(3).toInt(),
                               t.captured(4).toInt()));
    // The computer's clock at the moment of the set, one reading for both lines.
    QVERIFY2(before <= sent && sent <= after,
             qPrintable(QStringLiteral("%1 outside %2 .. %3")
                            .arg(lines.mid(0, 2).join(' '), before.toString(Qt::ISODateWithMs), after.toString(Qt::ISODateWithMs))));
    QCOMPARE(lines.mid(2), storedStateQueries());
}

void TestDataLogPage::readBackNeedsConnection()
{
    newLines();
    // The flag is restored before the comparison, so a failing QCOMPARE still leaves later cases
    // connected.
    instrumentConnected = false;
    m_window->readLoggingSettings();
    syncInstrumentClock();
    instrumentConnected = true;
    QCOMPARE(newLines(), QStringList());
}

void TestDataLogPage::reconnectionShowsInstrument()
{
    resetPage();
    // Who sends what: the exchanges of the read-back may run on the worker,
    // the lines that live signals send back come from the GUI thread.
    QMutex mutex;
    QList<QPair<QString, bool>> exchanges;
    QThread *gui = QThread::currentThread();
    // The direct connection runs the lambda in the thread that completed the command, which is how
    // the thread is recorded. The mutex guards the list, because the worker and the GUI thread may
    // both append to it.
    const auto connection = connect(visaDevice, &CDeviceVisa::commandCompleted, this,
                                    [&](const QString &command, const QString &) {
                                        QMutexLocker lock(&mutex);
                                        exchanges.append({command, QThread::currentThread() == gui});
                                    },
                                    Qt::DirectConnection);

    // Counting *IDN? before and after the case proves that exactly one new connection happened.
    const int connections = int(m_sim->received().count(QStringLiteral("*IDN?")));
    // A control line puts the simulator into a fault. The case then waits until some LoadingView
    // is visible while instrumentConnected is false, and keeps that view.
    m_sim->control(QStringLiteral("SIM:FAULT:EVEN2048 1"));
    LoadingView *resume = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (LoadingView *view : m_window->findChildren<LoadingView *>()) {
                if (view->isVisible() && !instrumentConnected)
                    resume = view;
            }
            return resume != nullptr;
        }(),
        10000);
    // These settings change on the instrument while the program is disconnected. The
    // reconnection's read-back must therefore show them, not the page's reset state.
    m_sim->control(QStringLiteral("TRIG:SOUR TIM"));
    m_sim->control(QStringLiteral("TRIG:TIM 2.5"));
    m_sim->control(QStringLiteral("TRIG:COUN 20"));
    m_sim->control(QStringLiteral("SIM:FAULT:EVEN2048 0"));
    // Emitting the view's signal stands for the user confirming the resume.
    emit resume->confirmRequested();

    QTRY_VERIFY_WITH_TIMEOUT(m_page.stopCountSpin->value() == 20, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(instrumentConnected && !resume->isVisible(), 10000);
    checkStates(QStringLiteral("start=immediate,interval=custom,picker=1,pickerValue=2.5,stop=count,spin=20"));
    disconnect(connection);
    QCOMPARE(int(m_sim->received().count(QStringLiteral("*IDN?"))), connections + 1);

    QMutexLocker lock(&mutex);
    // The lambda returns 1 for the GUI thread, 0 for another thread, and -1 when the command was
    // never seen; only the command's first occurrence counts.
    auto threadOf = [&exchanges](const QString &command) {
        for (const auto &e : exchanges) {
            if (e.first == command)
                return e.second ? 1 : 0;
        }
        return -1;
    };
    QCOMPARE(threadOf(QStringLiteral("TRIG:SOUR?")), 0);  // on the worker
    // The count read back as 20 changes the spin, and that change sends TRIG:COUN 20 back from the
    // GUI thread, as the choices rows show for spin changes.
    QCOMPARE(threadOf(QStringLiteral("TRIG:COUN 20")), 1); // sent back from the GUI thread
    QCOMPARE(m_sim->control(QStringLiteral("TRIG:COUN?")).toDouble(), 20.0);
}

void TestDataLogPage::endToEndUnderXvfb()
{
    // Where "手动触发" lies in a 1000 x 1024 window with the program's style
    // sheet and the X11 default font: the real program below lays it out alike.
    const QSize size(1000, 1024);
    QFile sheet(QStringLiteral(":/qss/styles.qss"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QFont font = QApplication::font();
    // The font a program gets on X11 without a desktop theme.
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    m_window->resize(size);
    QTest::qWait(50);
    // The program starts with the page at its top; cases before may have scrolled it.
    m_page.dataLogScrollArea->verticalScrollBar()->setValue(0);
    QRadioButton *manual = m_page.intervalManualRadio;
    // The target lies 8 px into the radio at its vertical middle; it is mapped to window
    // coordinates, which match the screen once the program's window sits at 0,0.
    const QPoint target = manual->mapTo(m_window.get(), QPoint(8, manual->height() / 2));
    const QScrollBar *bar = m_page.dataLogScrollArea->verticalScrollBar();
    // The trough point lies seven eighths of the way down the scroll bar. With the page at its
    // top, that is below the handle, so each click pages down.
    const QPoint trough = bar->mapTo(m_window.get(), QPoint(bar->width() / 2, bar->height() * 7 / 8));
    qApp->setStyleSheet(QString());
    QApplication::setFont(font);
    // A target outside the window would mean the X11 click below misses the radio.
    QVERIFY(QRect(QPoint(), size).contains(target));

    XvfbDisplay x;
    // Without an X server the case is skipped, not failed.
    if (!x.start())
        QSKIP(qPrintable(QStringLiteral("no Xvfb: %1").arg(x.errorString())));
    SimulatedInstrument::Options options;
    options.modules = QStringLiteral("1:5");
    // The simulator starts with a TIM source, 2.5 s and 20 scans, so the program shows the custom
    // interval. Clicking the manual radio must then send TRIG:SOUR BUS.
    options.startupLines = QStringList{QStringLiteral("TRIG:SOUR TIM"), QStringLiteral("TRIG:TIM 2.5"),
                                       QStringLiteral("TRIG:COUN 20")};
    SimulatedInstrument sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));

    QProcess program;
    program.setProcessEnvironment(x.environment());
    program.start(qEnvironmentVariable("DL_BUILD_DIR") + QStringLiteral("/app/datalogger"), {sim.resource()});
    QVERIFY(program.waitForStarted(5000));
    QString output;
    QDeadlineTimer deadline(20000);
    // Standard output is read until its first newline or until 20 s pass; that output must contain
    // "WID:<id>;" naming the program's window.
    while (!output.contains(QLatin1Char('\n')) && !deadline.hasExpired()) {
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAllStandardOutput());
    }
    const QRegularExpression widLine(QStringLiteral("WID:(\\d+);"));
    const auto wid = widLine.match(output);
    QVERIFY2(wid.hasMatch(), qPrintable(output));
    const QString window = wid.captured(1);
    // The read-back has run once the stored states have been asked.
    QVERIFY(sim.waitForReceived(QStringLiteral("MEM:STAT:VAL? 5"), 20000));

    // xdotool moves the window to 0,0 and sizes it like the layout computed above, so the computed
    // coordinates hit the same widgets on screen.
    QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window, QStringLiteral("0"),
                                                     QStringLiteral("0"), QStringLiteral("windowsize"), window,
                                                     QString::number(size.width()), QString::number(size.height())}),
             0);
    // Resizing is asynchronous, so xwininfo is polled until it reports the new size.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QByteArray info;
            x.runClient(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, &info);
            return info.contains("Width: 1000") && info.contains("Height: 1024");
        }(),
        5000);
    // The busy view covers the window for its first two seconds.
    const QString shots = qEnvironmentVariable("DL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(shots));
    // The window is captured again until the picture has the window's size and the busy view is
    // gone. The last capture stays on disk for inspection.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     x.runClient(QStringLiteral("/usr/bin/import"),
                                 {QStringLiteral("-window"), window, shots + QStringLiteral("/datalogpage.png")});
                     const QImage picture(shots + QStringLiteral("/datalogpage.png"));
                     return picture.size() == size && busyViewGone(picture, picture.rect());
                 },
                 20000),
             "the busy view stays; see datalogpage.png");

    // No BUS line before the click, so the single one counted afterwards comes from the click.
    QVERIFY(!sim.received().contains(QStringLiteral("TRIG:SOUR BUS")));
    // Clicked again only while a late busy view may still have taken the click.
    bool sent = false;
    // There are at most five attempts, each waiting 2 s for BUS, and the loop stops once it
    // arrives. The count of exactly one afterwards shows that no extra click landed.
    for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
        QCOMPARE(x.runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(target.x()),
                                                         QString::number(target.y()), QStringLiteral("click"),
                                                         QStringLiteral("1")}),
                 0);
        sent = sim.waitForReceived(QStringLiteral("TRIG:SOUR BUS"), 2000);
    }
    QVERIFY2(sent, qPrintable(QStringLiteral("no click on the radio at %1,%2; see datalogpage.png")
                                  .arg(target.x()).arg(target.y())));
    QCOMPARE(sim.received().count(QStringLiteral("TRIG:SOUR BUS")), 1);

    // The rest of the page: clicks in the trough of the page's own scroll
    // bar, a page each (a wheel could step an editor under the pointer).
    QCOMPARE(x.runClient(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QString::number(trough.x()), QString::number(trough.y()),
                          QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"),
                          QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("1")}),
             0);
    // The short wait lets the page settle after the last page step before the second picture.
    QTest::qWait(300);
    QCOMPARE(x.runClient(QStringLiteral("/usr/bin/import"),
                         {QStringLiteral("-window"), window, shots + QStringLiteral("/datalogpage-lower.png")}),
             0);

    // The program reads "exit" from its standard input to quit; after 10 s without it finishing,
    // it is killed.
    program.write("exit\n");
    if (!program.waitForFinished(10000))
        program.kill();
}

// QTEST_MAIN creates the application and runs the private slots in their declared order; the
// shared-state cases above depend on that order.
QTEST_MAIN(TestDataLogPage)
#include "tst_datalogpage.moc"
