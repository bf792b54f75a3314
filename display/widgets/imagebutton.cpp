/*
 * Paints a push button's face itself: up to two icons and a line of text laid out as one block
 * centred in the style's contents rectangle. The setters hide QPushButton's own, store the value
 * in a member and schedule a repaint. paintEvent first measures the block for the chosen
 * IconPosition, then places each part inside it. Clicking and focus stay those of QPushButton.
 */
#include "display/widgets/imagebutton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// Applied on top of the disabled icon mode, so a disabled button's icons are drawn at half
// opacity.
constexpr qreal kDisabledIconOpacity = 0.5;

} // namespace

ImageButton::ImageButton(QWidget* parent)
    : QPushButton(parent)
{
}

ImageButton::ImageButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_text(text)
{
}

// Defaults to IconBothSides: the first icon left of the text, the second right of it.
ImageButton::ImageButton(const QIcon& icon, const QString& text, const QIcon& secondIcon, QWidget* parent)
    : QPushButton(text, parent)
    , m_icon(icon)
    , m_secondIcon(secondIcon)
    , m_text(text)
    , m_iconPosition(IconBothSides)
{
}

void ImageButton::setIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

void ImageButton::setSecondIcon(const QIcon& icon)
{
    m_secondIcon = icon;
    update();
}

void ImageButton::setText(const QString& text)
{
    m_text = text;
    // Kept in step, so that text() and accessibility name what is painted.
    QPushButton::setText(text);
    update();
}

void ImageButton::setIconSize(const QSize& size)
{
    m_iconSize = size;
    update();
}

void ImageButton::setIconSize(int width, int height)
{
    setIconSize(QSize(width, height));
}

// Takes an int, so any value is stored; one outside IconPosition reaches paintEvent's default
// branches, which size the block as zero and paint neither icon.
void ImageButton::setIconPosition(int position)
{
    m_iconPosition = position;
    update();
}

void ImageButton::setSpacing(int spacing)
{
    m_spacing = spacing;
    update();
}

void ImageButton::setFixedSize(int width, int height)
{
    QWidget::setFixedSize(width, height);
}

void ImageButton::setFixedSize(const QSize& size)
{
    QWidget::setFixedSize(size);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The contents rectangle honours the margins and borders of a style sheet.
    const QRect r = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);

    const QFontMetrics fm = fontMetrics();
    const int tw = fm.boundingRect(QRect(), Qt::AlignCenter | Qt::TextSingleLine, m_text).width();
    const int th = fm.height();
    const int iw = m_iconSize.width();
    const int ih = m_iconSize.height();
    const int s = m_spacing;
    const bool hasIcon = !m_icon.isNull();
    const bool hasSecond = !m_secondIcon.isNull();

    // Block size per position. IconLeft counts only the first icon and IconRight only the second;
    // IconTop and IconBottom stack the first icon and the text. For IconBothSides with both icons,
    // iw 16, s 4 and tw 40: bw is 20 + 40 + 20 = 80.
    int bw = 0;
    int bh = 0;
    switch (m_iconPosition) {
    case IconBothSides:
        bw = (hasIcon ? iw + s : 0) + tw + (hasSecond ? s + iw : 0);
        bh = qMax(ih, th);
        break;
    case IconLeft:
        bw = hasIcon ? iw + s + tw : tw;
        bh = qMax(ih, th);
        break;
    case IconRight:
        bw = hasSecond ? tw + s + iw : tw;
        bh = qMax(ih, th);
        break;
    case IconTop:
    case IconBottom:
        bw = qMax(iw, tw);
        bh = hasIcon ? ih + s + th : th;
        break;
    default:
        break;
    }

    // Top-left of the centred block: with a contents width of 100 and bw 80, x starts 10 pixels
    // in, and in that example the first icon sits at x, the text at x+20 and the second icon at
    // x+64.
    int x = r.left() + (r.width() - bw) / 2;
    const int y = r.top() + (r.height() - bh) / 2;

    QRect iconRect;
    QRect secondRect;
    QRect textRect(x, y, bw, bh);
    // A case lacking its icon leaves textRect as the whole block, so the text alone is centred in
    // it; iconRect and secondRect stay default QRects, which are invalid and skip painting below.
    switch (m_iconPosition) {
    case IconBothSides:
        if (hasIcon) {
            iconRect = QRect(x, y + (bh - ih) / 2, iw, ih);
            x += iw + s;
        }
        textRect = QRect(x, y + (bh - th) / 2, tw, th);
        if (hasSecond)
            secondRect = QRect(x + tw + s, y + (bh - ih) / 2, iw, ih);
        break;
    case IconLeft:
        if (hasIcon) {
            iconRect = QRect(x, y + (bh - ih) / 2, iw, ih);
            textRect = QRect(x + iw + s, y + (bh - th) / 2, tw, th);
        }
        break;
    case IconRight:
        if (hasSecond) {
            textRect = QRect(x, y + (bh - th) / 2, tw, th);
            secondRect = QRect(x + tw + s, y + (bh - ih) / 2, iw, ih);
        }
        break;
    case IconTop:
        if (hasIcon) {
            iconRect = QRect(x + (bw - iw) / 2, y, iw, ih);
            textRect = QRect(x + (bw - tw) / 2, y + ih + s, tw, th);
        }
        break;
    case IconBottom:
        if (hasIcon) {
            textRect = QRect(x + (bw - tw) / 2, y, tw, th);
            iconRect = QRect(x + (bw - iw) / 2, y + th + s, iw, ih);
        }
        break;
    default:
        textRect = QRect(x, y, 0, 0);
        break;
    }

    // A disabled button greys its icons and dims them too: the style's grey
    // is as light as the dark theme's text. The painter's pen is already the
    // palette's disabled text.
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    painter.save();
    if (!isEnabled())
        painter.setOpacity(kDisabledIconOpacity);
    if (iconRect.isValid())
        m_icon.paint(&painter, iconRect, Qt::AlignCenter, mode, QIcon::On);
    if (secondRect.isValid())
        m_secondIcon.paint(&painter, secondRect, Qt::AlignCenter, mode, QIcon::On);
    // Restored before the text so the half opacity applies to the icons only.
    painter.restore();
    if (!m_text.isEmpty())
        painter.drawText(textRect, Qt::AlignCenter, m_text);
}
