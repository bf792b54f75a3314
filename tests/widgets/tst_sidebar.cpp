// The side bar: collapsed strip, animated expansion and collapse, widths, and
// its button and rotated label.
#include <QtTest>

#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/widgets/customsidebutton.h"
#include "display/widgets/rotatedlabel.h"
#include "display/widgets/sidebar.h"

namespace {

// The side bar as the graphics page uses it: beside a stretching area, with
// 60 x 60 tool buttons whose hint is the full expanded width.
struct PageFixture
{
    QWidget page;
    // Owned by page through its parent, so the bar goes when the fixture goes.
    SideBar* bar = nullptr;

    PageFixture()
    {
        auto* layout = new QHBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(3);
        // The page is a top-level window here; keep the bar's changing
        // minimum from being pushed to the (offscreen) window system.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        bar = new SideBar(&page);
        bar->setArrowIcons(false);
        // The bar expands to 80, so each 60-pixel button plus 10 pixels of margin on either side
        // fills it exactly: 10 + 60 + 10 = 80.
        bar->setExpandedWidth(80);
        bar->setTitle(QStringLiteral("小工具"));
        auto* tools = new QVBoxLayout(bar->contentWidget());
        tools->setContentsMargins(10, 10, 10, 10);
        for (int i = 0; i < 2; ++i) {
            auto* button = new QPushButton(bar->contentWidget());
            button->setFixedSize(60, 60);
            tools->addWidget(button);
        }
        tools->addStretch();
        layout->addWidget(bar, 0);
        // The stretch factor of 1 lets this area take the rest of the 600 pixels, so the bar's
        // width follows only its own minimum and maximum.
        layout->addWidget(new QWidget(&page), 1);
        page.resize(600, 400);
        page.show();
    }

    // Finds the bar's animation by its end value: 80 for expanding, 20 for collapsing. Returns
    // null if none exists yet, for example before the first click.
    QPropertyAnimation* animationTo(int endValue) const
    {
        const auto animations = bar->findChildren<QPropertyAnimation*>();
        for (QPropertyAnimation* animation : animations) {
            if (animation->endValue().toInt() == endValue)
                return animation;
        }
        return nullptr;
    }

    int settledWidth() const
    {
        // Flushes pending layout requests so the width that the animation has just set is applied
        // before it is read; otherwise the reading would lag by one layout pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return bar->width();
    }
};

// Renders the widget and its children into a transparent image and returns the smallest rectangle
// covering every pixel with nonzero alpha. The flags leave out DrawWindowBackground, so only what
// the widgets paint themselves counts, and nothing painted gives a null rectangle.
QRect paintedBounds(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace

class TestSideBar : public QObject
{
    Q_OBJECT

private slots:
    void startsCollapsed();
    void expandGrowsThenCollapses();
    void collapseDuringExpansionEndsCollapsed();
    void secondExpandClickIsIgnored();
    void expandedWidthBounds();
    void arrowsFitFifteenPixels_data();
    void arrowsFitFifteenPixels();
    void rotatedLabelSizeHintIsTransposed();
    void rotatedLabelPaints_data();
    void rotatedLabelPaints();
};

void TestSideBar::startsCollapsed()
{
    PageFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.page));
    // When collapsed, only the 20-pixel strip holding the expand button is left.
    QCOMPARE(fixture.settledWidth(), 20);
    QVERIFY(fixture.bar->expandButton()->isVisible());
    QVERIFY(!fixture.bar->contentWidget()->isVisible());
    QVERIFY(!fixture.bar->collapseButton()->isVisible());
    // The strip's title runs vertically, while the collapse button in the expanded bar lies flat.
    QVERIFY(fixture.bar->expandButton()->textLabel()->isRotated());
    QVERIFY(!fixture.bar->collapseButton()->textLabel()->isRotated());
    QCOMPARE(fixture.bar->expandButton()->textLabel()->text(), QStringLiteral("小工具"));
    QVERIFY(!fixture.bar->expandButton()->isHorizontal());
    QVERIFY(fixture.bar->collapseButton()->isHorizontal());
}

void TestSideBar::expandGrowsThenCollapses()
{
    PageFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.page));
    QTest::mouseClick(fixture.bar->expandButton(), Qt::LeftButton);
    QVERIFY(fixture.bar->isExpanded());
    QVERIFY(fixture.bar->contentWidget()->isVisible());
    QVERIFY(!fixture.bar->expandButton()->isVisible());

    // Half way through, the bar is as wide as the animation says, not
    // already as wide as its newly shown content would like.
    QPropertyAnimation* expand = fixture.animationTo(80);
    QVERIFY(expand);
    QCOMPARE(expand->duration(), 300);
    QCOMPARE(expand->easingCurve().type(), QEasingCurve::InOutQuad);
    // Pausing at 150 of 300 ms holds the bar at the midpoint; InOutQuad at half time is exactly
    // half way, so 20 + 0.5 × 60 = 50, and the test only demands strictly between 20 and 80.
    expand->pause();
    expand->setCurrentTime(150);
    const int midWidth = fixture.settledWidth();
    QVERIFY2(midWidth > 20 && midWidth < 80, qPrintable(QString::number(midWidth)));
    expand->resume();
    QTRY_COMPARE(fixture.settledWidth(), 80);
    // The collapse button is the expanded width less the 20-pixel strip: 80 − 20 = 60.
    QCOMPARE(fixture.bar->collapseButton()->width(), 60);

    QTest::mouseClick(fixture.bar->collapseButton(), Qt::LeftButton);
    QPropertyAnimation* collapse = fixture.animationTo(20);
    QVERIFY(collapse);
    collapse->pause();
    collapse->setCurrentTime(150);
    const int shrinking = fixture.settledWidth();
    QVERIFY2(shrinking > 20 && shrinking < 80, qPrintable(QString::number(shrinking)));
    // The content stays in view until the collapse has ended.
    QVERIFY(fixture.bar->contentWidget()->isVisible());
    QVERIFY(fixture.bar->collapseButton()->isVisible());
    collapse->resume();
    // isExpanded turns false only once the collapse has ended, so QTRY waits for the animation to
    // finish.
    QTRY_VERIFY(!fixture.bar->isExpanded());
    QCOMPARE(fixture.settledWidth(), 20);
    QVERIFY(fixture.bar->expandButton()->isVisible());
    QVERIFY(!fixture.bar->contentWidget()->isVisible());

    // And it opens again.
    QTest::mouseClick(fixture.bar->expandButton(), Qt::LeftButton);
    QTRY_COMPARE(fixture.settledWidth(), 80);
}

void TestSideBar::collapseDuringExpansionEndsCollapsed()
{
    PageFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.page));
    QTest::mouseClick(fixture.bar->expandButton(), Qt::LeftButton);
    QPropertyAnimation* expand = fixture.animationTo(80);
    QVERIFY(expand);
    // A third of the way through; nothing advances it until the event loop runs.
    expand->pause();
    expand->setCurrentTime(100);
    expand->resume();
    // It must still be running when the collapse is clicked, so the two overlap.
    QCOMPARE(expand->state(), QAbstractAnimation::Running);
    QTest::mouseClick(fixture.bar->collapseButton(), Qt::LeftButton);
    QPropertyAnimation* collapse = fixture.animationTo(20);
    QVERIFY(collapse);
    QCOMPARE(collapse->state(), QAbstractAnimation::Running);

    QTRY_COMPARE(collapse->state(), QAbstractAnimation::Stopped);
    // The interrupted expansion must be stopped, so the two animations do not both drive the
    // width.
    QCOMPARE(expand->state(), QAbstractAnimation::Stopped);
    QVERIFY(!fixture.bar->isExpanded());
    QCOMPARE(fixture.settledWidth(), 20);
    QVERIFY(fixture.bar->expandButton()->isVisible());
    QVERIFY(!fixture.bar->contentWidget()->isVisible());
}

void TestSideBar::secondExpandClickIsIgnored()
{
    PageFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.page));
    QTest::mouseClick(fixture.bar->expandButton(), Qt::LeftButton);
    QPropertyAnimation* expand = fixture.animationTo(80);
    expand->pause();
    expand->setCurrentTime(200);
    // Called by name through the meta-object, so onShowBtnClicked must stay a slot. While running,
    // the current time must stay at 200, so the animation is neither restarted nor jumped forward.
    QMetaObject::invokeMethod(fixture.bar, "onShowBtnClicked");
    QCOMPARE(expand->currentTime(), 200);
    expand->resume();
    QTRY_COMPARE(expand->state(), QAbstractAnimation::Stopped);
    QMetaObject::invokeMethod(fixture.bar, "onShowBtnClicked");
    // Once the bar is fully expanded, a further click must not start the animation again.
    QCOMPARE(expand->state(), QAbstractAnimation::Stopped);
    QCOMPARE(fixture.settledWidth(), 80);
}

void TestSideBar::expandedWidthBounds()
{
    SideBar bar;
    bar.setExpandedWidth(80);
    // The minimum is the collapsed strip, the maximum is the expanded width, and the collapse
    // button's maximum is that width less 20: 80 gives 60, and 150 gives 130.
    QCOMPARE(bar.minimumWidth(), 20);
    QCOMPARE(bar.maximumWidth(), 80);
    QCOMPARE(bar.collapseButton()->maximumWidth(), 60);
    bar.setExpandedWidth(150);
    QCOMPARE(bar.maximumWidth(), 150);
    QCOMPARE(bar.collapseButton()->maximumWidth(), 130);
    // The expand strip keeps 20 pixels whatever the expanded width.
    QCOMPARE(bar.expandButton()->width(), 20);
}

void TestSideBar::arrowsFitFifteenPixels_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("scaled");

    // Pixmaps are scaled to fit 15 × 15 with their aspect ratio kept: 40 × 24 scales by 15/40 to
    // 15 × 9, 20 × 60 scales by 15/60 to 5 × 15, and 6 × 6 is enlarged to 15 × 15.
    QTest::newRow("larger, wide") << QSize(40, 24) << QSize(15, 9);
    QTest::newRow("larger, tall") << QSize(20, 60) << QSize(5, 15);
    QTest::newRow("smaller, square") << QSize(6, 6) << QSize(15, 15);
}

void TestSideBar::arrowsFitFifteenPixels()
{
    QFETCH(QSize, source);
    QFETCH(QSize, scaled);

    CustomSideButton button;
    QPixmap pixmap(source);
    pixmap.fill(Qt::red);
    button.setIconPixmap(pixmap);
    QCOMPARE(button.iconLabel()->pixmap(Qt::ReturnByValue).size(), scaled);
    // The label stays fixed at 15 × 15 whatever size the pixmap turns out.
    QCOMPARE(button.iconLabel()->size(), QSize(15, 15));
    QCOMPARE(button.iconLabel()->minimumSize(), QSize(15, 15));
    QCOMPARE(button.iconLabel()->maximumSize(), QSize(15, 15));

    SideBar bar;
    bar.setArrowIcons(true);
    // The bar's own arrow icons must also end up 15 × 15.
    QCOMPARE(bar.collapseButton()->iconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(15, 15));
    QCOMPARE(bar.collapseButton()->iconLabel()->size(), QSize(15, 15));
}

void TestSideBar::rotatedLabelSizeHintIsTransposed()
{
    RotatedLabel label;
    label.setText(QStringLiteral("小工具"));
    const QSize plain = label.sizeHint();
    QVERIFY(plain.width() > plain.height());
    label.setRotated(true);
    QCOMPARE(label.sizeHint(), plain.transposed());

    // Transposition must also hold for an empty label.
    RotatedLabel empty;
    const QSize emptyPlain = empty.sizeHint();
    empty.setRotated(true);
    QCOMPARE(empty.sizeHint(), emptyPlain.transposed());
}

void TestSideBar::rotatedLabelPaints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rotated");

    QTest::newRow("empty, plain") << QString() << false;
    QTest::newRow("empty, rotated") << QString() << true;
    QTest::newRow("text, plain") << QStringLiteral("小工具") << false;
    QTest::newRow("text, rotated") << QStringLiteral("小工具") << true;
}

// Empty text paints nothing; turned text is taller than wide.
void TestSideBar::rotatedLabelPaints()
{
    QFETCH(QString, text);
    QFETCH(bool, rotated);

    RotatedLabel label;
    label.setText(text);
    label.setRotated(rotated);
    // The label is sized in its turned orientation so the text fits either way.
    label.resize(rotated ? QSize(20, 80) : QSize(80, 20));
    const QRect bounds = paintedBounds(label);
    if (text.isEmpty()) {
        QVERIFY(bounds.isNull());
        return;
    }
    QVERIFY(!bounds.isNull());
    if (rotated)
        QVERIFY2(bounds.height() > bounds.width(), qPrintable(QStringLiteral("%1x%2").arg(bounds.width()).arg(bounds.height())));
    else
        QVERIFY(bounds.width() > bounds.height());
}

QTEST_MAIN(TestSideBar)
#include "tst_sidebar.moc"
