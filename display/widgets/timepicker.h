/*
 * Declares the duration editor made of five TimeColumn fields. The twelve private focus helpers
 * are the targets of the columns' focusNext and focusPrev signals, wired into a ring that passes
 * through the milliseconds column only while it is shown.
 */
#ifndef TIMEPICKER_H
#define TIMEPICKER_H

#include <QWidget>

class TimeColumn;

// Duration editor DD:HH:MM:SS.MS whose value, in seconds, never exceeds its
// maximum: each column's bound follows from what the higher columns leave.
class TimePicker : public QWidget
{
    Q_OBJECT

public:
    explicit TimePicker(QWidget* parent = nullptr);

    void setMsColumnVisible(bool visible);
    void setMaximum(double seconds);
    void setTime(int days, int hours, int minutes, int seconds, int ms);
    // Total in seconds, including the milliseconds column even while it is hidden.
    double value() const;

public slots:
    // Connected to every column's valueChanged; it may re-enter itself through a clamp.
    void updateRanges();

signals:
    void sigTimePickerValueChanged(double value);

private:
    void applyMsColumnVisible(bool visible);
    void connectFocusChain();

    void focusHoursStart();
    void focusMinutesStart();
    void focusSecondsStart();
    void focusMillisecondsStart();
    void focusDaysStartAfterSeconds();
    void focusDaysStartAfterMs();
    void focusDaysEnd();
    void focusHoursEnd();
    void focusMinutesEnd();
    void focusSecondsEndFromMs();
    void focusMillisecondsEnd();
    void focusSecondsEndFromDays();

    TimeColumn* m_days = nullptr;
    TimeColumn* m_hours = nullptr;
    TimeColumn* m_minutes = nullptr;
    TimeColumn* m_seconds = nullptr;
    TimeColumn* m_milliseconds = nullptr;
    // The constructor relies on this starting as true, so that hiding the column at the end is not
    // skipped.
    bool m_msColumnVisible = true;
    double m_maximum = 1000.0;
};

#endif // TIMEPICKER_H
