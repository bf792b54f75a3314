/*
 * Tests TimePicker, whose five direct TimeColumn children hold days, hours, minutes, seconds and
 * milliseconds, and whose value is their total in seconds. init places the picker in a window
 * above an outside line edit, which lets a script move the focus away, and collects each column
 * with its line edit by index. The data-driven keys test sets a maximum, the ms column's
 * visibility and a start time, focuses one column at a given cursor, and replays a key script
 * through press. It then checks the fields, the value, the texts, the focus, the cursor, which
 * column shows arrows, and the last value announced by sigTimePickerValueChanged. The other tests
 * cover clamping against the maximum when the time is set or the maximum changes.
 */
#include "display/widgets/timecolumn.h"
#include "display/widgets/timepicker.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using Fields = QVector<int>;

class TstTimePicker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newPickerHoldsTenSeconds();
    void keys_data();
    void keys();
    void bounds_data();
    void bounds();
    void loweringMaximumRebounds();
    void clampCascadeAnnouncesFinalValue();
    void hiddenMillisecondsStillCount();

private:
    Fields fields() const;
    int focusedColumn() const;
    void press(const QString& token);

    QWidget* m_window = nullptr;
    TimePicker* m_picker = nullptr;
    QLineEdit* m_outside = nullptr;
    // Indexed like fields(): 0 days, 1 hours, 2 minutes, 3 seconds, 4 milliseconds; m_edits holds
    // each column's line edit at the same index.
    QList<TimeColumn*> m_columns;
    QList<QLineEdit*> m_edits;
};

void TstTimePicker::init()
{
    m_window = new QWidget;
    auto* layout = new QVBoxLayout(m_window);
    m_picker = new TimePicker;
    m_outside = new QLineEdit;
    layout->addWidget(m_picker);
    layout->addWidget(m_outside);
    m_columns = m_picker->findChildren<TimeColumn*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(m_columns.size(), 5);
    m_edits.clear();
    for (TimeColumn* c : qAsConst(m_columns))
        m_edits << c->findChild<QLineEdit*>();
    m_window->show();
    // The window must be active so that focus and key clicks reach the edits.
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TstTimePicker::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

Fields TstTimePicker::fields() const
{
    Fields f;
    for (TimeColumn* c : m_columns)
        f << c->value();
    return f;
}

// Returns −1 when no column's edit has focus, for example after "Out".
int TstTimePicker::focusedColumn() const
{
    for (int i = 0; i < m_edits.size(); ++i) {
        if (m_edits[i]->hasFocus())
            return i;
    }
    return -1;
}

// One token of a key script: a digit, a named key, "Paste:text" or "Out"
// (the focus leaves the picker).
void TstTimePicker::press(const QString& token)
{
    // Keys go to whatever has focus now, so a script follows focus moves between columns, such as
    // a digit that jumps to the next field.
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    static const QHash<QString, Qt::Key> named = {
        {"Left", Qt::Key_Left},       {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down},       {"Bksp", Qt::Key_Backspace}, {"Del", Qt::Key_Delete},
        {"Ret", Qt::Key_Return},
    };
    if (token.size() == 1 && token[0].isDigit()) {
        // Digit key codes are consecutive, so "5" gives Key_0 + 5 = Key_5.
        QTest::keyClick(target, Qt::Key(Qt::Key_0 + token.toInt()));
    } else if (named.contains(token)) {
        QTest::keyClick(target, named.value(token));
    } else if (token == "SelAll") {
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    } else if (token == "Cut") {
        QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    } else if (token.startsWith("Paste:")) {
        // mid(6) drops the six characters of "Paste:", so "Paste:4a" puts "4a" on the clipboard.
        QGuiApplication::clipboard()->setText(token.mid(6));
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    } else if (token == "Out") {
        m_outside->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(m_outside->hasFocus());
    } else {
        // QFAIL only returns from press, so callers check currentTestFailed themselves.
        QFAIL(qPrintable("unknown key token " + token));
    }
}

void TstTimePicker::newPickerHoldsTenSeconds()
{
    // A new picker holds 10 s in the seconds column, with the ms column hidden.
    QCOMPARE(m_picker->value(), 10.0);
    QCOMPARE(fields(), Fields({0, 0, 0, 10, 0}));
    QVERIFY(m_columns[4]->isHidden());
    for (int i = 0; i < 4; ++i)
        QVERIFY(m_columns[i]->isVisible());
}

void TstTimePicker::keys_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<bool>("msShown");
    QTest::addColumn<Fields>("start");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<Fields>("expected");
    QTest::addColumn<QStringList>("texts");    // empty: every field shows its value
    QTest::addColumn<int>("focusAfter");       // -1: focus left the picker
    QTest::addColumn<int>("cursorAfter");
    QTest::addColumn<double>("announced");     // last announced value, NaN: none

    // NaN stands for "no announcement", because any real number could be a genuine value; it is
    // tested with isnan, since NaN never compares equal.
    const double none = std::nan("");
    const QStringList shown;
    // 360000 s is 4 days and 4 hours (345600 + 14400); 1987200 s is exactly 23 days.
    const double big = 360000, huge = 1987200;

    // Overwrite typing.
    QTest::newRow("digit on last char, next digit jumps and is lost")
        << big << false << Fields{0, 0, 12, 0, 0} << 2 << 1 << "5 7"
        << Fields{0, 0, 15, 0, 0} << shown << 3 << 0 << 900.0;
    // 95 hours is refused and 15 stays, yet the cursor still moves to 1.
    QTest::newRow("digit above the bound is refused")
        << big << false << Fields{0, 15, 0, 0, 0} << 1 << 0 << "9"
        << Fields{0, 15, 0, 0, 0} << shown << 1 << 1 << none;
    QTest::newRow("digit within the bound is taken")
        << big << false << Fields{0, 15, 0, 0, 0} << 1 << 0 << "0"
        << Fields{0, 5, 0, 0, 0} << shown << 1 << 1 << 18000.0;
    // From the ms end, the focus wraps round to the start of days and the 5 is dropped; 123 became
    // 129, announced as 0.129 s.
    QTest::newRow("digit past the ms end wraps to days and is lost")
        << big << true << Fields{0, 0, 0, 0, 123} << 4 << 2 << "9 5"
        << Fields{0, 0, 0, 0, 129} << shown << 0 << 0 << 0.129;

    // Stepping.
    QTest::newRow("up steps the focused column")
        << big << false << Fields{0, 0, 5, 0, 0} << 2 << 0 << "Up Up"
        << Fields{0, 0, 7, 0, 0} << shown << 2 << 2 << 420.0;
    // Stepping stops at the column's own bound and never carries into the minutes.
    QTest::newRow("up at the bound changes nothing, no carry")
        << big << false << Fields{0, 0, 5, 59, 0} << 3 << 2 << "Up"
        << Fields{0, 0, 5, 59, 0} << shown << 3 << 2 << none;
    QTest::newRow("down at zero changes nothing")
        << big << false << Fields{0, 0, 5, 0, 0} << 1 << 0 << "Down"
        << Fields{0, 0, 5, 0, 0} << shown << 1 << 0 << none;

    // Editing keys touch the text only; the value follows on commit.
    QTest::newRow("backspace at start does nothing")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 0 << "Bksp"
        << Fields{0, 0, 45, 0, 0} << shown << 2 << 0 << none;
    // Only the text becomes "05"; the value stays 45 and nothing is announced until a commit, as
    // the next row shows: 5 × 60 = 300.
    QTest::newRow("backspace zeroes the digit before the cursor")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 1 << "Bksp"
        << Fields{0, 0, 45, 0, 0} << QStringList{"00", "00", "05", "00", "000"} << 2 << 0 << none;
    QTest::newRow("backspace then return commits")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 1 << "Bksp Ret"
        << Fields{0, 0, 5, 0, 0} << shown << 2 << 2 << 300.0;
    QTest::newRow("delete at start zeroes it, cursor to the end")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 0 << "Del"
        << Fields{0, 0, 45, 0, 0} << QStringList{"00", "00", "05", "00", "000"} << 2 << 2 << none;
    QTest::newRow("delete at the end does nothing")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 2 << "Del"
        << Fields{0, 0, 45, 0, 0} << shown << 2 << 2 << none;
    // The letter is filtered out, leaving the uncommitted text "4".
    QTest::newRow("pasted letter is dropped")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 0 << "SelAll Paste:4a"
        << Fields{0, 0, 45, 0, 0} << QStringList{"00", "00", "4", "00", "000"} << 2 << 1 << none;
    QTest::newRow("pasted digit commits when the focus leaves")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 0 << "SelAll Paste:4a Out"
        << Fields{0, 0, 4, 0, 0} << shown << -1 << 2 << 240.0;
    QTest::newRow("pasted value above the bound shows until commit")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 0 << "SelAll Paste:75"
        << Fields{0, 0, 45, 0, 0} << QStringList{"00", "00", "75", "00", "000"} << 2 << 2 << none;
    // On commit, an over-bound text is thrown away: the field returns to 45 and nothing is
    // announced.
    QTest::newRow("pasted value above the bound is replaced on leaving")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 0 << "SelAll Paste:75 Out"
        << Fields{0, 0, 45, 0, 0} << shown << -1 << 2 << none;
    QTest::newRow("cleared field commits zero")
        << big << false << Fields{0, 0, 45, 0, 0} << 2 << 0 << "SelAll Cut Out"
        << Fields{0, 0, 0, 0, 0} << shown << -1 << 2 << 0.0;
    // A cleared ms field shows "000", and the cursor sits after its three digits.
    QTest::newRow("cleared ms field shows three zeros")
        << big << true << Fields{0, 0, 0, 1, 250} << 4 << 0 << "SelAll Cut Out"
        << Fields{0, 0, 0, 1, 0} << shown << -1 << 3 << 1.0;

    // The focus ring.
    QTest::newRow("left at days start, ms hidden: seconds end")
        << big << false << Fields{1, 2, 3, 4, 0} << 0 << 0 << "Left"
        << Fields{1, 2, 3, 4, 0} << shown << 3 << 2 << none;
    QTest::newRow("right at seconds end, ms hidden: days start")
        << big << false << Fields{1, 2, 3, 4, 0} << 3 << 2 << "Right"
        << Fields{1, 2, 3, 4, 0} << shown << 0 << 0 << none;
    QTest::newRow("right at seconds end, ms shown: ms start")
        << big << true << Fields{1, 2, 3, 4, 5} << 3 << 2 << "Right"
        << Fields{1, 2, 3, 4, 5} << shown << 4 << 0 << none;
    QTest::newRow("right at ms end: days start")
        << big << true << Fields{1, 2, 3, 4, 5} << 4 << 3 << "Right"
        << Fields{1, 2, 3, 4, 5} << shown << 0 << 0 << none;
    QTest::newRow("left at days start, ms shown: ms end")
        << big << true << Fields{1, 2, 3, 4, 5} << 0 << 0 << "Left"
        << Fields{1, 2, 3, 4, 5} << shown << 4 << 3 << none;
    QTest::newRow("left at hours start: days end")
        << big << false << Fields{1, 2, 3, 4, 0} << 1 << 0 << "Left"
        << Fields{1, 2, 3, 4, 0} << shown << 0 << 2 << none;
    QTest::newRow("right inside a field moves the cursor only")
        << big << false << Fields{1, 2, 3, 4, 0} << 1 << 0 << "Right"
        << Fields{1, 2, 3, 4, 0} << shown << 1 << 1 << none;

    // Carrying the remaining time down and re-bounding against the maximum.
    QTest::newRow("days to 4 under 360000 s clamps every lower column")
        << big << true << Fields{3, 10, 30, 20, 500} << 0 << 1 << "4"
        << Fields{4, 4, 0, 0, 0} << shown << 0 << 2 << 360000.0;
    // 11 becomes 12 with the cursor at the end; two Lefts move it back to 0, and the 2 makes 22.
    // 22 days and 5 hours is 1918800 s, still under 1987200, so the hours are kept.
    QTest::newRow("days bound depends on the maximum alone")
        << huge << false << Fields{11, 5, 0, 0, 0} << 0 << 1 << "2 Left Left 2"
        << Fields{22, 5, 0, 0, 0} << shown << 0 << 1 << 22 * 86400.0 + 5 * 3600.0;
    // 23 days uses the whole 1987200 s, so the hours and minutes are cleared.
    QTest::newRow("23 days under 1987200 s leaves nothing below")
        << huge << false << Fields{11, 5, 30, 0, 0} << 0 << 0 << "2 3"
        << Fields{23, 0, 0, 0, 0} << shown << 0 << 2 << 1987200.0;
    // 16 minutes is 960 s, which leaves 40 under 1000, so 50 seconds clamp to 40.
    QTest::newRow("minutes to 16 under 1000 s bounds the seconds to 40")
        << 1000.0 << false << Fields{0, 0, 15, 50, 0} << 2 << 1 << "6"
        << Fields{0, 0, 16, 40, 0} << shown << 2 << 2 << 1000.0;
    // 25 minutes would be 1500 s, over 1000, so it is refused while the cursor still advances.
    QTest::newRow("minutes above 16 refused under 1000 s")
        << 1000.0 << false << Fields{0, 0, 15, 0, 0} << 2 << 0 << "2"
        << Fields{0, 0, 15, 0, 0} << shown << 2 << 1 << none;
}

void TstTimePicker::keys()
{
    QFETCH(double, maximum);
    QFETCH(bool, msShown);
    QFETCH(Fields, start);
    QFETCH(int, column);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(Fields, expected);
    QFETCH(QStringList, texts);
    QFETCH(int, focusAfter);
    QFETCH(int, cursorAfter);
    QFETCH(double, announced);

    m_picker->setMaximum(maximum);
    m_picker->setMsColumnVisible(msShown);
    m_picker->setTime(start[0], start[1], start[2], start[3], start[4]);
    QCOMPARE(fields(), start);
    m_columns[column]->focusEdit(true);
    QTRY_VERIFY(m_edits[column]->hasFocus());
    m_edits[column]->setCursorPosition(cursor);

    QSignalSpy spy(m_picker, &TimePicker::sigTimePickerValueChanged);
    // SkipEmptyParts keeps doubled spaces in a script from turning into unknown tokens.
    for (const QString& token : keys.split(' ', Qt::SkipEmptyParts)) {
        press(token);
        // A failed press ends the row at once instead of checking stale state.
        if (QTest::currentTestFailed())
            return;
    }

    QCOMPARE(fields(), expected);
    // For example, {0, 0, 16, 40, 0} gives 16 × 60 + 40 = 1000.
    const double total = expected[0] * 86400.0 + expected[1] * 3600.0 + expected[2] * 60.0 + expected[3]
        + expected[4] / 1000.0;
    QCOMPARE(m_picker->value(), total);
    for (int i = 0; i < 5; ++i) {
        // With no listed texts, each field shows its value zero-padded to two digits, or three for
        // ms: 5 gives "05", and 0 in ms gives "000".
        const QString text = texts.isEmpty()
            ? QString("%1").arg(expected[i], i == 4 ? 3 : 2, 10, QLatin1Char('0'))
            : texts[i];
        QCOMPARE(m_edits[i]->text(), text);
    }
    QCOMPARE(focusedColumn(), focusAfter);
    // Once the focus has left the picker, the cursor is checked in the column first edited.
    const int cursorColumn = focusAfter >= 0 ? focusAfter : column;
    QCOMPARE(m_edits[cursorColumn]->cursorPosition(), cursorAfter);
    // Arrows only on the column being edited, titles elsewhere.
    for (int i = 0; i < 5; ++i) {
        const auto arrows = m_columns[i]->findChildren<QToolButton*>();
        QCOMPARE(arrows.size(), 2);
        // Only the focused column shows its arrows; with focusAfter −1, none does.
        QCOMPARE(arrows[0]->isVisibleTo(m_columns[i]), i == focusAfter);
    }

    if (std::isnan(announced)) {
        QCOMPARE(spy.count(), 0);
    } else {
        QVERIFY(spy.count() > 0);
        // Only the last emission is compared, so intermediate ones pass here;
        // clampCascadeAnnouncesFinalValue checks every one.
        QCOMPARE(spy.last().at(0).toDouble(), announced);
    }
}

void TstTimePicker::bounds_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<bool>("msShown");
    QTest::addColumn<Fields>("time");
    QTest::addColumn<Fields>("expected");

    QTest::newRow("largest under 1000 s")
        << 1000.0 << true << Fields{99, 99, 99, 99, 999} << Fields{0, 0, 16, 40, 0};
    QTest::newRow("largest under 360000 s")
        << 360000.0 << true << Fields{99, 99, 99, 99, 999} << Fields{4, 4, 0, 0, 0};
    QTest::newRow("largest under 1987200 s")
        << 1987200.0 << false << Fields{99, 99, 99, 99, 999} << Fields{23, 0, 0, 0, 0};
    QTest::newRow("just below 360000 s is kept")
        << 360000.0 << true << Fields{3, 23, 59, 59, 999} << Fields{3, 23, 59, 59, 999};
    QTest::newRow("days clamp to the current bound")
        << 360000.0 << false << Fields{5, 0, 0, 0, 0} << Fields{4, 0, 0, 0, 0};
    // A fractional maximum reaches the ms column: 10.5 s allows 10 s and 500 ms.
    QTest::newRow("fractional maximum bounds the milliseconds")
        << 10.5 << true << Fields{0, 0, 0, 99, 999} << Fields{0, 0, 0, 10, 500};
    QTest::newRow("smallest is zero")
        << 360000.0 << true << Fields{-1, -5, -1, -1, -1} << Fields{0, 0, 0, 0, 0};
    QTest::newRow("zero maximum")
        << 0.0 << true << Fields{1, 1, 1, 1, 1} << Fields{0, 0, 0, 0, 0};
}

void TstTimePicker::bounds()
{
    QFETCH(double, maximum);
    QFETCH(bool, msShown);
    QFETCH(Fields, time);
    QFETCH(Fields, expected);

    m_picker->setMaximum(maximum);
    m_picker->setMsColumnVisible(msShown);
    // Resetting before the spy means only the second call's emissions count; the zero-maximum and
    // negative rows still require an announcement, even though the value stays 0.
    m_picker->setTime(0, 0, 0, 0, 0);
    QSignalSpy spy(m_picker, &TimePicker::sigTimePickerValueChanged);
    m_picker->setTime(time[0], time[1], time[2], time[3], time[4]);
    QCOMPARE(fields(), expected);
    QVERIFY(m_picker->value() <= maximum);
    QVERIFY(spy.count() > 0);
    QCOMPARE(spy.last().at(0).toDouble(), m_picker->value());
}

void TstTimePicker::loweringMaximumRebounds()
{
    m_picker->setMaximum(360000);
    m_picker->setTime(0, 0, 20, 50, 0);
    QSignalSpy spy(m_picker, &TimePicker::sigTimePickerValueChanged);
    // 20 minutes 50 seconds is 1250 s; lowering the maximum to 1000 must rebound it to 16:40.
    m_picker->setMaximum(1000);
    QCOMPARE(fields(), Fields({0, 0, 16, 40, 0}));
    QCOMPARE(spy.last().at(0).toDouble(), 1000.0);
    // Raising it again frees the columns without changing the value.
    m_picker->setMaximum(360000);
    QCOMPARE(m_picker->value(), 1000.0);
    // With the maximum back at 360000, 20 hours (72000 s) is allowed again.
    m_picker->setTime(0, 20, 0, 0, 0);
    QCOMPARE(m_picker->value(), 72000.0);
}

void TstTimePicker::clampCascadeAnnouncesFinalValue()
{
    m_picker->setMaximum(360000);
    m_picker->setMsColumnVisible(true);
    m_picker->setTime(3, 10, 30, 20, 500);
    m_columns[0]->focusEdit(false);
    QTRY_VERIFY(m_edits[0]->hasFocus());
    m_edits[0]->setCursorPosition(1);
    QSignalSpy spy(m_picker, &TimePicker::sigTimePickerValueChanged);
    press("4");
    // The clamp cascades through several columns and emits more than once, yet each emission must
    // already carry the final 360000, with no value from part-way through.
    QVERIFY(spy.count() > 1);
    for (const QList<QVariant>& emission : qAsConst(spy))
        QCOMPARE(emission.at(0).toDouble(), 360000.0);
}

void TstTimePicker::hiddenMillisecondsStillCount()
{
    m_picker->setMsColumnVisible(true);
    m_picker->setTime(0, 0, 0, 1, 500);
    QCOMPARE(m_picker->value(), 1.5);
    m_picker->setMsColumnVisible(false);
    QVERIFY(m_columns[4]->isHidden());
    // While hidden, the ms column keeps its 500 although 0 is passed, so the value becomes 2 + 0.5
    // = 2.5.
    m_picker->setTime(0, 0, 0, 2, 0);
    QCOMPARE(m_columns[4]->value(), 500);
    QCOMPARE(m_picker->value(), 2.5);
}

QTEST_MAIN(TstTimePicker)
#include "tst_timepicker.moc"
