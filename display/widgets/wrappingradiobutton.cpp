/*
 * Draws a radio button's text wrapped at word breaks beside the style's indicator, and tells its
 * layout the height that wrapping needs. textArea finds where the style puts the text for a given
 * size, and textLines measures the wrapped text in that area. Painting, height-for-width, the
 * minimum width and click hit-testing are all derived from these two.
 */
#include "display/widgets/wrappingradiobutton.h"

#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

} // namespace

WrappingRadioButton::WrappingRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent)
{
    // A vertical Minimum policy with height-for-width lets the layout grow the button to the
    // wrapped height it reports.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect WrappingRadioButton::textArea(const QSize& size) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(QPoint(0, 0), size);
    const QRect contents = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    // At least one pixel wide, so a size narrower than the indicator still gives a valid rectangle
    // to measure in.
    return QRect(contents.left(), 0, std::max(1, size.width() - contents.left()), size.height());
}

QRect WrappingRadioButton::textLines(const QRect& area) const
{
    return fontMetrics().boundingRect(area, kTextFlags, text());
}

QSize WrappingRadioButton::minimumSizeHint() const
{
    // Narrow enough for the longest word on a line of its own.
    int widest = 0;
    const QStringList words = text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& word : words)
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    const QSize oneLine = QRadioButton::sizeHint();
    // Example: with the text starting at x=20 and a longest word 50 pixels wide, the hint is 71
    // wide, unless the one-line width is smaller.
    return QSize(std::min(oneLine.width(), textArea(oneLine).left() + widest + 1), oneLine.height());
}

bool WrappingRadioButton::hasHeightForWidth() const
{
    return true;
}

int WrappingRadioButton::heightForWidth(int width) const
{
    const QSize oneLine = QRadioButton::sizeHint();
    // The single line's margins above and below, around all the lines.
    const int margins = oneLine.height() - textLines(QRect(0, 0, 1 << 20, 1 << 16)).height();
    const int lines = textLines(textArea(QSize(width, 1 << 16))).height();
    return std::max(oneLine.height(), lines + margins);
}

void WrappingRadioButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the background, the indicator and the focus frame;
    // the text is drawn here, wrapped.
    option.text.clear();
    painter.drawControl(QStyle::CE_RadioButton, option);
    painter.drawItemText(textArea(size()), kTextFlags, palette(), isEnabled(), text(), foregroundRole());
}

bool WrappingRadioButton::hitButton(const QPoint& pos) const
{
    const QRect area = textArea(size());
    // Only the indicator strip and the wrapped text's bounds react to clicks, not the blank space
    // to the right of short lines.
    return QRect(0, 0, area.left(), height()).united(textLines(area)).contains(pos);
}
