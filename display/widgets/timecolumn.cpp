/*
 * Builds one numeric field of the time picker: an arrow or caption above, a separator and a line
 * edit in the middle, and an arrow or blank below. Each top and bottom pair is held in a stacked
 * layout that shows one page at a time. The edit's key presses pass first through this widget's
 * event filter, which turns typing into in-place overwriting checked against the range.
 * onTextChanged strips anything else that gets in, and onEditingFinished reads the text back into
 * the value. replaceText sets m_ignoreTextChange around the column's own edits; edge arrows and
 * digits typed past the end emit focusNext or focusPrev so the owner can move the focus.
 */
#include "display/widgets/timecolumn.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* makeArrow(Qt::ArrowType type, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(type);
    button->setAutoRaise(true);
    // The 12-pixel cap matches the title and blank labels, so the two pages of each stack share
    // one height limit.
    button->setMaximumHeight(12);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; border: none; }"));
    return button;
}

} // namespace

TimeColumn::TimeColumn(const QString& title, int min, int max, int digits, const QString& separator,
                       bool hideSeparator, QWidget* parent)
    : QWidget(parent)
    , m_min(min)
    , m_max(max)
    , m_value(min)
    , m_digits(digits)
    , m_separator(separator)
    , m_separatorHidden(hideSeparator)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_topStack = new QStackedLayout;
    m_topStack->setStackingMode(QStackedLayout::StackOne);
    column->addLayout(m_topStack);
    column->setAlignment(m_topStack, Qt::AlignHCenter);
    m_upButton = makeArrow(Qt::UpArrow, this);
    m_titleLabel = new QLabel(title, this);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(50);
    titleFont.setPointSize(6);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setMaximumHeight(12);
    m_topStack->addWidget(m_upButton);
    m_topStack->addWidget(m_titleLabel);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    column->addLayout(middle);
    m_separatorLabel = new QLabel(m_separator, this);
    m_separatorLabel->setStyleSheet(QStringLiteral("background:#171717;font-size: 9px;border-radius: 0;"));
    m_separatorLabel->setAlignment(Qt::AlignCenter);
    // A column built with hideSeparator keeps this label hidden for good, because
    // setSeparatorVisible ignores such columns.
    if (m_separatorHidden)
        m_separatorLabel->setVisible(false);
    // Measure in the font the sheet gives the label, not the default one.
    m_separatorLabel->ensurePolished();
    m_separatorLabel->setFixedWidth(m_separatorLabel->fontMetrics().horizontalAdvance(m_separator) + 5);
    m_edit = new QLineEdit(this);
    m_edit->setAlignment(Qt::AlignLeft);
    // The maximum length equals the field width, so typing cannot make the text longer than
    // m_digits.
    m_edit->setMaxLength(m_digits);
    m_edit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_edit->setText(formatted(m_value));
    m_edit->setStyleSheet(QStringLiteral(
        "QLineEdit {border: none;padding: 0px;background:#171717;font-size: 10px;border-radius: 0;}"));
    middle->addWidget(m_separatorLabel);
    middle->addWidget(m_edit);

    m_bottomStack = new QStackedLayout;
    m_bottomStack->setStackingMode(QStackedLayout::StackOne);
    column->addLayout(m_bottomStack);
    column->setAlignment(m_bottomStack, Qt::AlignHCenter);
    m_downButton = makeArrow(Qt::DownArrow, this);
    m_blankLabel = new QLabel(this);
    m_blankLabel->setMaximumHeight(12);
    m_blankLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_blankLabel->setStyleSheet(QStringLiteral("border: none;"));
    m_bottomStack->addWidget(m_downButton);
    m_bottomStack->addWidget(m_blankLabel);

    connect(m_upButton, &QToolButton::clicked, this, &TimeColumn::inc);
    connect(m_downButton, &QToolButton::clicked, this, &TimeColumn::dec);
    connect(m_edit, &QLineEdit::editingFinished, this, &TimeColumn::onEditingFinished);
    connect(m_edit, &QLineEdit::textChanged, this, &TimeColumn::onTextChanged);
    // The filter sees the edit's keys before QLineEdit does, so handleEditKey can consume digits
    // and editing keys.
    m_edit->installEventFilter(this);

    updateEditWidth();
    // Columns start with the title and blank rows showing; the arrows appear when the field gets
    // focus.
    hideArrows();
}

QString TimeColumn::formatted(int value) const
{
    // Pads to at least m_digits characters with zeros: 7 with two digits gives 07, and 5 with
    // three gives 005. A wider number is not cut.
    return QStringLiteral("%1").arg(value, m_digits, 10, QLatin1Char('0'));
}

// The column's own text changes must not be filtered as if the user made them.
void TimeColumn::replaceText(const QString& text)
{
    m_ignoreTextChange = true;
    m_edit->setText(text);
    m_ignoreTextChange = false;
}

void TimeColumn::setValue(int value)
{
    // Clamps into the range, so 30 in 0..23 becomes 23. An unchanged value emits nothing.
    value = qMax(qMin(value, m_max), m_min);
    if (value == m_value)
        return;
    m_value = value;
    replaceText(formatted(m_value));
    m_edit->setCursorPosition(m_edit->text().size());
    updateEditWidth();
    emit valueChanged(m_value);
}

void TimeColumn::setRange(int min, int max)
{
    m_min = min;
    m_max = max;
    // Re-applying the current value clamps it into the new range. valueChanged is emitted only if
    // the clamp moved it.
    setValue(m_value);
}

void TimeColumn::setSeparatorVisible(bool visible)
{
    if (!m_separatorHidden)
        m_separatorLabel->setVisible(visible);
}

void TimeColumn::focusEdit(bool cursorAtStart)
{
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->setCursorPosition(cursorAtStart ? 0 : m_edit->text().size());
}

void TimeColumn::inc()
{
    setValue(m_value + 1);
}

void TimeColumn::dec()
{
    setValue(m_value - 1);
}

bool TimeColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    // Returning false for focus events lets the edit still receive them after the arrows are
    // switched.
    switch (event->type()) {
    case QEvent::FocusIn:
        showArrows();
        return false;
    case QEvent::FocusOut:
        hideArrows();
        return false;
    case QEvent::KeyPress:
        return handleEditKey(static_cast<QKeyEvent*>(event));
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Overwrite typing: a digit replaces the character under the cursor and is
// taken only when the result stays within the column's range.
bool TimeColumn::handleEditKey(QKeyEvent* event)
{
    const int key = event->key();
    const int pos = m_edit->cursorPosition();
    const QString text = m_edit->text();

    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // A digit typed at the end writes nothing and asks the owner to move on to the next
        // column.
        if (pos >= text.size()) {
            emit focusNext();
            return true;
        }
        QString candidate = text;
        candidate[pos] = QChar(QLatin1Char(char('0' + (key - Qt::Key_0))));
        bool ok = false;
        const int v = candidate.toInt(&ok, 10);
        // Example, range 0..23 with text 05 and the cursor at 0: pressing 3 gives 35 and is
        // refused, while pressing 1 gives 15 and is taken. In both cases the cursor advances.
        if (ok && v >= m_min && v <= m_max) {
            replaceText(candidate);
            m_value = v;
            emit valueChanged(m_value);
        }
        m_edit->setCursorPosition(pos + 1);
        return true;
    }

    switch (key) {
    case Qt::Key_Backspace:
        // Backspace and Delete set a digit to zero instead of removing it, which keeps the field's
        // width. m_value is not touched here; onEditingFinished parses the zeroed text later.
        if (pos > 0) {
            QString zeroed = text;
            zeroed[pos - 1] = QLatin1Char('0');
            replaceText(zeroed);
            m_edit->setCursorPosition(pos - 1);
        }
        return true;
    case Qt::Key_Delete:
        if (pos < text.size()) {
            QString zeroed = text;
            zeroed[pos] = QLatin1Char('0');
            replaceText(zeroed);
        }
        return true;
    case Qt::Key_Right:
        if (pos >= text.size()) {
            emit focusNext();
            return true;
        }
        // Inside the text, the arrow keys fall through to QLineEdit, which moves the cursor.
        return false;
    case Qt::Key_Left:
        if (pos == 0) {
            emit focusPrev();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TimeColumn::keyPressEvent(QKeyEvent* event)
{
    // Handles keys that reach the column itself. Up and Down step the value through setValue's
    // clamp, and the ends of the text hand the focus on just as handleEditKey does.
    if (!m_edit->hasFocus())
        m_edit->setFocus(Qt::OtherFocusReason);

    const int pos = m_edit->cursorPosition();
    switch (event->key()) {
    case Qt::Key_Up:
        setValue(m_value + 1);
        event->accept();
        return;
    case Qt::Key_Down:
        setValue(m_value - 1);
        event->accept();
        return;
    case Qt::Key_Right:
        if (pos >= m_edit->text().size()) {
            emit focusNext();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
        if (pos == 0) {
            emit focusPrev();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TimeColumn::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    showArrows();
    // The column passes its own focus on to the edit, where typing happens.
    m_edit->setFocus(Qt::OtherFocusReason);
}

void TimeColumn::onTextChanged(const QString& text)
{
    // replaceText sets this flag while setText emits the signal, so the column's own text goes
    // through unfiltered; the flag is also cleared here.
    if (m_ignoreTextChange) {
        m_ignoreTextChange = false;
        return;
    }
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    QString digits = text;
    digits.remove(nonDigit);
    if (digits.size() > m_digits)
        digits.truncate(m_digits);
    // Example with two digits: pasted 1a2 becomes 12. One character was removed, so a cursor at 3
    // moves back to 2.
    if (digits == text)
        return;

    const int cursor = m_edit->cursorPosition();
    const int removed = text.size() - digits.size();
    replaceText(digits);
    m_edit->setCursorPosition(qMax(0, cursor - removed));
    updateEditWidth();
}

void TimeColumn::onEditingFinished()
{
    QString text = m_edit->text();
    // An empty field counts as 0.
    if (text.isEmpty())
        text = QStringLiteral("0");
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok && v >= m_min && v <= m_max)
        setValue(v);

    // Text that is out of range or not a number leaves the value unchanged. In every case the
    // field is then rewritten to the padded form of m_value, so 7 shows as 07.
    const QString shown = formatted(m_value);
    if (m_edit->text() != shown) {
        replaceText(shown);
        m_edit->setCursorPosition(shown.size());
    }
}

void TimeColumn::updateEditWidth()
{
    m_edit->ensurePolished();
    // The width comes from the widest allowed value, formatted(m_max), plus padding. The
    // milliseconds column, recognised by its "." separator, gets ten pixels more.
    int width = m_edit->fontMetrics().horizontalAdvance(formatted(m_max)) + 15;
    if (m_separator == QLatin1String("."))
        width += 10;
    m_edit->setFixedWidth(width);
}

void TimeColumn::showArrows()
{
    // Switching pages changes the stacks' size hints, so the layout is refreshed and the column
    // resized to fit.
    m_topStack->setCurrentIndex(0);
    m_bottomStack->setCurrentIndex(0);
    updateEditWidth();
    layout()->update();
    adjustSize();
}

void TimeColumn::hideArrows()
{
    m_topStack->setCurrentIndex(1);
    m_bottomStack->setCurrentIndex(1);
    updateEditWidth();
    layout()->update();
    adjustSize();
}
