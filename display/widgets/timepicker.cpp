/*
 * Builds the duration editor from five TimeColumn fields, days down to milliseconds, and keeps
 * their total under m_maximum seconds. Every column's valueChanged runs updateRanges. It gives
 * each column, from the largest unit down, a bound taken from what the columns above leave of the
 * maximum, and then emits the total. Focus moves between columns through their focusNext and
 * focusPrev signals. connectFocusChain wires the inner links; applyMsColumnVisible wires the links
 * at the two ends, which depend on whether milliseconds are shown.
 */
#include "display/widgets/timepicker.h"

#include "display/widgets/timecolumn.h"

#include <QHBoxLayout>

#include <cmath>

TimePicker::TimePicker(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);

    // Set to true first so that the final setMsColumnVisible(false) is not skipped by its early
    // return and does wire the focus ring without milliseconds.
    m_msColumnVisible = true;
    m_days = new TimeColumn(QStringLiteral("DD"), 0, 99, 2, QString(), true, this);
    m_hours = new TimeColumn(QStringLiteral("HH"), 0, 23, 2, QStringLiteral(":"), false, this);
    m_minutes = new TimeColumn(QStringLiteral("MM"), 0, 59, 2, QStringLiteral(":"), false, this);
    m_seconds = new TimeColumn(QStringLiteral("SS"), 0, 59, 2, QStringLiteral(":"), false, this);
    m_milliseconds = new TimeColumn(QStringLiteral("MS"), 0, 999, 3, QStringLiteral("."), false, this);
    // Only the days column stretches; the others keep their fixed widths.
    layout->addWidget(m_days, 1);
    layout->addWidget(m_hours, 0);
    layout->addWidget(m_minutes, 0);
    layout->addWidget(m_seconds, 0);
    layout->addWidget(m_milliseconds, 0);

    for (TimeColumn* column : {m_days, m_hours, m_minutes, m_seconds, m_milliseconds})
        connect(column, &TimeColumn::valueChanged, this, &TimePicker::updateRanges);

    m_maximum = 1000.0;
    updateRanges();
    connectFocusChain();
    // Starts at 10 seconds, within the 1000-second maximum set above.
    setTime(0, 0, 0, 10, 0);
    setMsColumnVisible(false);
}

void TimePicker::setMsColumnVisible(bool visible)
{
    if (visible == m_msColumnVisible)
        return;
    applyMsColumnVisible(visible);
}

void TimePicker::setMaximum(double seconds)
{
    m_maximum = seconds;
    updateRanges();
}

void TimePicker::setTime(int days, int hours, int minutes, int seconds, int ms)
{
    m_days->setValue(days);
    m_hours->setValue(hours);
    m_minutes->setValue(minutes);
    m_seconds->setValue(seconds);
    // While hidden, the milliseconds column keeps its earlier value, and value() still counts it.
    if (m_msColumnVisible)
        m_milliseconds->setValue(ms);
    // Each setValue that changes a column already runs updateRanges; this call covers the case
    // where nothing changed.
    updateRanges();
}

double TimePicker::value() const
{
    // Weights are days 86400, hours 3600, minutes 60, seconds 1 and milliseconds 1/1000. Example:
    // 1 day, 2 hours, 3 minutes, 4 seconds and 500 ms give 93784.5.
    return m_days->value() * 86400.0 + m_hours->value() * 3600.0 + m_minutes->value() * 60.0
        + m_seconds->value() + m_milliseconds->value() / 1000.0;
}

// A clamp below re-enters this function through the column's valueChanged;
// the inner run finishes the lower columns and the outer one finds nothing left to do.
void TimePicker::updateRanges()
{
    struct Bound {
        TimeColumn* column;
        double weight;
        int fieldLimit;
    };
    const Bound bounds[] = {
        {m_days, 86400.0, 99},
        {m_hours, 3600.0, 23},
        {m_minutes, 60.0, 59},
        {m_seconds, 1.0, 59},
        {m_milliseconds, 0.001, 999},
    };

    // Example with a maximum of 1000: days and hours floor to 0, and minutes get min(59, 16) = 16.
    // With minutes at 16, 40 seconds remain and seconds are bound to 40; with seconds at 40
    // nothing remains, so milliseconds are bound to 0. With minutes at 10 instead, 400 remain and
    // seconds keep their limit of 59.
    double remaining = m_maximum;
    for (const Bound& b : bounds) {
        int bound = 0;
        if (remaining > 0) {
            const double units = b.column == m_milliseconds ? remaining * 1000.0 : remaining / b.weight;
            bound = static_cast<int>(qMin(static_cast<double>(b.fieldLimit), std::floor(units)));
        } else {
            remaining = 0;
        }
        // setRange clamps the column's value to the new bound first, so the value subtracted next
        // is the clamped one.
        b.column->setRange(0, bound);
        remaining -= b.column->value() * b.weight;
    }
    // Emitted on every run, including the nested runs caused by a clamp.
    emit sigTimePickerValueChanged(value());
}

void TimePicker::applyMsColumnVisible(bool visible)
{
    m_msColumnVisible = visible;
    m_milliseconds->setVisible(visible);
    if (visible) {
        // Every receiver of these end links is removed first, so no link is connected twice across
        // toggles.
        disconnect(m_seconds, &TimeColumn::focusNext, nullptr, nullptr);
        disconnect(m_days, &TimeColumn::focusPrev, nullptr, nullptr);
        // Shown: forward runs seconds, milliseconds, days; backward runs days, milliseconds,
        // seconds.
        connect(m_seconds, &TimeColumn::focusNext, this, &TimePicker::focusMillisecondsStart);
        connect(m_milliseconds, &TimeColumn::focusNext, this, &TimePicker::focusDaysStartAfterMs);
        connect(m_milliseconds, &TimeColumn::focusPrev, this, &TimePicker::focusSecondsEndFromMs);
        connect(m_days, &TimeColumn::focusPrev, this, &TimePicker::focusMillisecondsEnd);
    } else {
        disconnect(m_seconds, &TimeColumn::focusNext, nullptr, nullptr);
        disconnect(m_days, &TimeColumn::focusPrev, nullptr, nullptr);
        disconnect(m_milliseconds, &TimeColumn::focusNext, nullptr, nullptr);
        disconnect(m_milliseconds, &TimeColumn::focusPrev, nullptr, nullptr);
        // Hidden: the ring closes from seconds straight to days, and back again.
        connect(m_seconds, &TimeColumn::focusNext, this, &TimePicker::focusDaysStartAfterSeconds);
        connect(m_days, &TimeColumn::focusPrev, this, &TimePicker::focusSecondsEndFromDays);
    }
    layout()->update();
    adjustSize();
}

// The links that do not depend on the milliseconds column; applyMsColumnVisible
// closes the ring at its two ends.
void TimePicker::connectFocusChain()
{
    // Forward links land at the start of the next field and backward links at the end of the
    // previous one, so the cursor keeps moving in the same direction.
    connect(m_days, &TimeColumn::focusNext, this, &TimePicker::focusHoursStart);
    connect(m_hours, &TimeColumn::focusNext, this, &TimePicker::focusMinutesStart);
    connect(m_minutes, &TimeColumn::focusNext, this, &TimePicker::focusSecondsStart);
    connect(m_hours, &TimeColumn::focusPrev, this, &TimePicker::focusDaysEnd);
    connect(m_minutes, &TimeColumn::focusPrev, this, &TimePicker::focusHoursEnd);
    connect(m_seconds, &TimeColumn::focusPrev, this, &TimePicker::focusMinutesEnd);
}

void TimePicker::focusHoursStart() { m_hours->focusEdit(true); }
void TimePicker::focusMinutesStart() { m_minutes->focusEdit(true); }
void TimePicker::focusSecondsStart() { m_seconds->focusEdit(true); }
void TimePicker::focusMillisecondsStart() { m_milliseconds->focusEdit(true); }
void TimePicker::focusDaysStartAfterSeconds() { m_days->focusEdit(true); }
void TimePicker::focusDaysStartAfterMs() { m_days->focusEdit(true); }
void TimePicker::focusDaysEnd() { m_days->focusEdit(false); }
void TimePicker::focusHoursEnd() { m_hours->focusEdit(false); }
void TimePicker::focusMinutesEnd() { m_minutes->focusEdit(false); }
void TimePicker::focusSecondsEndFromMs() { m_seconds->focusEdit(false); }
void TimePicker::focusMillisecondsEnd() { m_milliseconds->focusEdit(false); }
void TimePicker::focusSecondsEndFromDays() { m_seconds->focusEdit(false); }
