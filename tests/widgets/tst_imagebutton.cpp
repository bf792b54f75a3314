/*
 * Checks how ImageButton lays out a primary icon, an optional second icon and text for each icon
 * position. Each data row builds a button from solid red and blue pixmaps, under a sheet with
 * 4-pixel padding and a black background. arrangements then grabs it and compares the bounding
 * boxes of the red, blue and white text pixels with documentedPlacement, an independent model of a
 * block centred in the contents rectangle. systemStartButton checks a button built through the
 * constructor, with the icon before the text, and that replacing the icon and text repaints the
 * icon in the same place.
 */
#include "display/widgets/imagebutton.h"

#include <QPixmap>
#include <QtTest>

namespace {

// The pixmap side is set apart from the button's icon size, so a row can give a pixmap smaller
// than the icon rectangle.
QIcon solidIcon(const QColor& colour, int side)
{
    QPixmap pm(side, side);
    pm.fill(colour);
    return QIcon(pm);
}

// Bounding box of the pixels that satisfy pred, or a null rect.
template <typename Pred>
QRect boxOf(const QImage& img, Pred pred)
{
    // A null QRect united with a rectangle yields that rectangle, so the union of the 1x1 cells
    // becomes their bounding box, or stays null if nothing matches.
    QRect box;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (pred(img.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }
// Text is white anti-aliased over black: near-equal channels above 0x50. The red and blue fills
// fail the near-equal test.
bool isText(QRgb p)
{
    return qGray(p) > 0x50 && qAbs(qRed(p) - qGreen(p)) < 40 && qAbs(qGreen(p) - qBlue(p)) < 40;
}

// A null rectangle means that part is not expected to be drawn.
struct Placement {
    QRect icon;
    QRect second;
    QRect text;
};

// Where the parts belong: a block of icon(s), gaps and text, centred in the
// contents rectangle r.
Placement documentedPlacement(int position, bool p, bool s, QSize t, QSize i, int gap, QRect r)
{
    const int tw = t.width(), th = t.height(), iw = i.width(), ih = i.height();
    Placement out;
    int bw = 0, bh = 0;
    // Width of the block. For both sides with both icons, 20-pixel icons and gap 6, it is 20 + 6 +
    // text + 6 + 20.
    if (position == ImageButton::IconBothSides) {
        bw = (p ? iw + gap : 0) + tw + (s ? gap + iw : 0);
        bh = qMax(ih, th);
    } else if (position == ImageButton::IconLeft || position == ImageButton::IconRight) {
        const bool has = position == ImageButton::IconLeft ? p : s;
        bw = has ? iw + gap + tw : tw;
        bh = qMax(ih, th);
    } else if (position == ImageButton::IconTop || position == ImageButton::IconBottom) {
        bw = qMax(iw, tw);
        bh = p ? ih + gap + th : th;
    }
    // Integer division truncates toward zero. With a 41-pixel contents width and a 60-pixel block,
    // (41 - 60) / 2 = -9, so the block sticks out 9 pixels on the left and 10 on the right.
    int x = r.left() + (r.width() - bw) / 2;
    const int y = r.top() + (r.height() - bh) / 2;
    // The whole block is the default text rectangle. It stays in use when the position's icon is
    // absent, because the block is then just the text. For an unknown position it is empty.
    out.text = QRect(x, y, bw, bh);
    switch (position) {
    case ImageButton::IconBothSides:
        if (p) {
            out.icon = QRect(x, y + (bh - ih) / 2, iw, ih);
            x += iw + gap;
        }
        out.text = QRect(x, y + (bh - th) / 2, tw, th);
        if (s)
            out.second = QRect(x + tw + gap, y + (bh - ih) / 2, iw, ih);
        break;
    case ImageButton::IconLeft:
        if (p) {
            out.icon = QRect(x, y + (bh - ih) / 2, iw, ih);
            out.text = QRect(x + iw + gap, y + (bh - th) / 2, tw, th);
        }
        break;
    case ImageButton::IconRight:
        if (s) {
            out.text = QRect(x, y + (bh - th) / 2, tw, th);
            out.second = QRect(x + tw + gap, y + (bh - ih) / 2, iw, ih);
        }
        break;
    // Top and bottom place only the primary icon, so a second icon is expected to stay unpainted.
    case ImageButton::IconTop:
        if (p) {
            out.icon = QRect(x + (bw - iw) / 2, y, iw, ih);
            out.text = QRect(x + (bw - tw) / 2, y + ih + gap, tw, th);
        }
        break;
    case ImageButton::IconBottom:
        if (p) {
            out.text = QRect(x + (bw - tw) / 2, y, tw, th);
            out.icon = QRect(x + (bw - iw) / 2, y + th + gap, iw, ih);
        }
        break;
    }
    return out;
}

} // namespace

class TstImageButton : public QObject
{
    Q_OBJECT

private slots:
    void arrangements_data();
    void arrangements();
    void systemStartButton();
};

void TstImageButton::arrangements_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("iconSide");
    QTest::addColumn<int>("pixmapSide");
    QTest::addColumn<int>("buttonWidth");

    using IB = ImageButton;
    QTest::newRow("left") << int(IB::IconLeft) << true << true << "Start" << 6 << 20 << 20 << 200;
    QTest::newRow("right") << int(IB::IconRight) << true << true << "Start" << 6 << 20 << 20 << 200;
    QTest::newRow("top") << int(IB::IconTop) << true << true << "Start" << 6 << 20 << 20 << 200;
    QTest::newRow("bottom") << int(IB::IconBottom) << true << true << "Start" << 6 << 20 << 20 << 200;
    QTest::newRow("both sides") << int(IB::IconBothSides) << true << true << "Start" << 6 << 20 << 20 << 200;
    QTest::newRow("both sides, no second icon") << int(IB::IconBothSides) << true << false << "开始" << 0 << 30 << 30 << 200;
    QTest::newRow("both sides, no primary icon") << int(IB::IconBothSides) << false << true << "Start" << 6 << 20 << 20 << 200;
    QTest::newRow("both sides, empty text: icons touch") << int(IB::IconBothSides) << true << true << "" << 0 << 20 << 20 << 200;
    QTest::newRow("left without its icon: text alone") << int(IB::IconLeft) << false << true << "Start" << 6 << 20 << 20 << 200;
    QTest::newRow("top without its icon: text alone") << int(IB::IconTop) << false << false << "Start" << 6 << 20 << 20 << 200;
    // A 10-pixel pixmap in a 20-pixel icon rectangle should be inset by 5 on each side.
    QTest::newRow("small pixmap is centred, not enlarged") << int(IB::IconLeft) << true << false << "Start" << 4 << 20 << 10 << 200;
    // 49 - 8 padding leaves 41 pixels of contents for a 60-pixel pair of icons.
    QTest::newRow("block wider than the button, odd excess") << int(IB::IconBothSides) << true << true << "" << 0 << 30 << 30 << 49;
    QTest::newRow("position out of range paints nothing") << 7 << true << true << "Start" << 6 << 20 << 20 << 200;
}

void TstImageButton::arrangements()
{
    QFETCH(int, position);
    QFETCH(bool, primary);
    QFETCH(bool, second);
    QFETCH(QString, text);
    QFETCH(int, spacing);
    QFETCH(int, iconSide);
    QFETCH(int, pixmapSide);
    QFETCH(int, buttonWidth);

    ImageButton button;
    // The 4-pixel padding is the same 4 taken off every edge of the image to give the contents
    // rectangle.
    button.setStyleSheet("QPushButton { border: none; padding: 4px; background: black; color: white; }");
    if (primary)
        button.setIcon(solidIcon(Qt::red, pixmapSide));
    if (second)
        button.setSecondIcon(solidIcon(Qt::blue, pixmapSide));
    button.setText(text);
    button.setIconPosition(position);
    button.setSpacing(spacing);
    button.setIconSize(iconSide, iconSide);
    button.setFixedSize(buttonWidth, 80);
    button.ensurePolished();

    const QImage img = button.grab().toImage();
    QCOMPARE(img.size(), QSize(buttonWidth, 80));
    const QRect all = img.rect();
    const QRect contents = all.adjusted(4, 4, -4, -4);
    const QFontMetrics fm = button.fontMetrics();
    // Text size as the button's font measures it, on one line, with the font's full line height.
    const QSize t(fm.boundingRect(QRect(), Qt::AlignCenter | Qt::TextSingleLine, text).width(), fm.height());
    const Placement want = documentedPlacement(position, primary, second, t, QSize(iconSide, iconSide), spacing, contents);

    // A pixmap smaller than the icon rectangle is centred in it.
    const int inset = (iconSide - qMin(iconSide, pixmapSide)) / 2;
    // Expected boxes shrink by the inset for small pixmaps and are clipped to the image, since an
    // oversized block overruns it.
    auto painted = [&](const QRect& r) { return r.isNull() ? QRect() : r.adjusted(inset, inset, -inset, -inset) & all; };
    QCOMPARE(boxOf(img, isRed), painted(want.icon));
    QCOMPARE(boxOf(img, isBlue), painted(want.second));

    const QRect glyphs = boxOf(img, isText);
    if (text.isEmpty() || position < 0 || position > 4) {
        QVERIFY(glyphs.isNull());
    } else {
        QVERIFY(!glyphs.isNull());
        // Glyph bounds vary by font, so they need only fit within a pixel of the text rectangle,
        // with centres within 2 pixels.
        QVERIFY2(want.text.adjusted(-1, -1, 1, 1).contains(glyphs),
                 qPrintable(QString("text at %1,%2 %3x%4").arg(glyphs.x()).arg(glyphs.y()).arg(glyphs.width()).arg(glyphs.height())));
        QVERIFY(qAbs(glyphs.center().x() - want.text.center().x()) <= 2);
    }

    // With no text and no spacing, the two icons must touch.
    if (position == ImageButton::IconBothSides && text.isEmpty() && primary && second && spacing == 0) {
        QCOMPARE(want.icon.right() + 1, want.second.left());
        // The block is wider than the contents here, and the odd excess goes to the right: 9 on
        // the left and 10 on the right.
        if (buttonWidth < 2 * iconSide + 8) {
            // The excess falls one pixel more to the right.
            const int leftOver = contents.left() - want.icon.left();
            const int rightOver = want.second.right() - contents.right();
            QCOMPARE(rightOver, leftOver + 1);
        }
    }
}

// The run button as the main window builds it: icon then text, no gap.
void TstImageButton::systemStartButton()
{
    // A 40-pixel red pixmap in a 60 by 40 icon rectangle on a 100 by 40 button with no padding.
    ImageButton button(solidIcon(Qt::red, 40), QStringLiteral("开始"), QIcon());
    button.setStyleSheet("QPushButton { border: none; padding: 0px; background: black; color: white; }");
    button.setIconSize(60, 40);
    button.setFixedSize(100, 40);
    QCOMPARE(button.QPushButton::text(), QStringLiteral("开始"));

    const QImage img = button.grab().toImage();
    const QRect red = boxOf(img, isRed);
    const QRect glyphs = boxOf(img, isText);
    QVERIFY(!red.isNull());
    QVERIFY(!glyphs.isNull());
    QVERIFY(red.right() < glyphs.left());
    // The 60-pixel icon rectangle ends right where the text begins.
    const int iconRectRight = red.center().x() + 30;
    QVERIFY(qAbs(glyphs.left() - iconRectRight) <= 3);

    button.setText(QStringLiteral("停止"));
    button.setIcon(solidIcon(Qt::blue, 40));
    const QImage running = button.grab().toImage();
    QVERIFY(boxOf(running, isRed).isNull());
    // The blue icon covers exactly the box the red one did, so the new text does not move the
    // icon.
    QCOMPARE(boxOf(running, isBlue), red);
}

QTEST_MAIN(TstImageButton)
#include "tst_imagebutton.moc"
