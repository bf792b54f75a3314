// The frameless sub-window: drag limits, tile and maximise round trips,
// activation by any press inside it, and its border.
#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/widgets/customcombobox.h"
#include "display/widgets/custommdisubwindow.h"
#include "display/widgets/customtitlebar.h"
#include "support/programstylesheet.h"

namespace {

// With the frameless area below, these are also the bounds of the contents rectangle the drag rows
// clamp against: the last column is 639 and the last row 479.
constexpr int kAreaWidth = 640;
constexpr int kAreaHeight = 480;

// An area without a frame, so that its contents rectangle is (0, 0, w, h).
struct AreaFixture
{
    QMdiArea area;

    AreaFixture()
    {
        area.setFrameShape(QFrame::NoFrame);
        area.resize(kAreaWidth, kAreaHeight);
        area.show();
    }

    // Adds, fills and shows a sub-window and sets its geometry last; dragIsClamped checks that the
    // window then holds exactly the requested rectangle.
    CustomMdiSubWindow* addWindow(const QRect& geometry, const QString& title = QStringLiteral("w"))
    {
        auto* window = new CustomMdiSubWindow(QStringLiteral(":/image/DataNetwork.png"));
        window->setTitle(title);
        area.addSubWindow(window);
        window->setContentWidget(new QLabel(QStringLiteral("content")));
        window->show();
        window->setGeometry(geometry);
        return window;
    }
};

CustomTitleBar* titleBar(CustomMdiSubWindow* window)
{
    return window->findChild<CustomTitleBar*>();
}

QPushButton* barButton(CustomMdiSubWindow* window, int index)    // 0 minimise, 1 maximise, 2 close
{
    // Buttons are picked by their order among the bar's children; QList::value gives nullptr for
    // an index past the end instead of asserting.
    return titleBar(window)->findChildren<QPushButton*>().value(index);
}

// A press on the title bar, cursor moves with the button held (Qt 5's
// QTest::mouseMove carries no buttons), and the release.
void dragBar(CustomMdiSubWindow* window, const QPoint& pressAt, const QList<QPoint>& moveBy,
             Qt::MouseButton button = Qt::LeftButton)
{
    // Events are delivered to the bar with sendEvent rather than through the platform, so no real
    // cursor or mouse grab is involved.
    CustomTitleBar* bar = titleBar(window);
    const QPoint global = bar->mapToGlobal(pressAt);
    QMouseEvent press(QEvent::MouseButtonPress, pressAt, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QPoint last = global;
    // Each offset is measured from the press point, not from the previous move: with moveBy (30,
    // -40), {moveBy / 2, moveBy} goes to +15,-20 and then +30,-40 from the press.
    for (const QPoint& offset : moveBy) {
        last = global + offset;
        // The move names no button of its own but carries the held button in its state, as a real
        // drag with the button down does.
        QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(last), last, Qt::NoButton, button,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }
    // Released where the last move ended, or at the press point when there were no moves.
    QMouseEvent release(QEvent::MouseButtonRelease, bar->mapFromGlobal(last), last, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
}

void doubleClickBar(CustomMdiSubWindow* window, const QPoint& at)
{
    CustomTitleBar* bar = titleBar(window);
    QMouseEvent click(QEvent::MouseButtonDblClick, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &click);
}

// A label that takes the press itself (as the graph's strip labels do) and no
// focus. The press is sent directly, not as a spontaneous pointer event, so
// Qt's click-to-focus cannot activate the window either: only the window's
// own filter on the label can.
class PressLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Counts the presses that reach the label, so the test can show that the window's activation
    // lets the press through.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        // Accepted so the press stops here instead of going on to the parent widgets.
        event->accept();
    }
};

QColor borderColour(CustomMdiSubWindow* window)
{
    // Grabs the whole window and samples column 1 at half height; the border tests expect that
    // pixel to carry the left border's colour.
    const QImage image = window->grab().toImage();
    return image.pixelColor(1, image.height() / 2);
}

// Four items, so the last row, which openListLook samples, lies well below the highlighted first
// row.
const QStringList kChannels = {QStringLiteral("无"), QStringLiteral("101(Vdc)"), QStringLiteral("102(Vdc)"),
                                QStringLiteral("201(°C)")};

// The open drop-down of a combo as it is drawn: its lightest pixel (the
// text) and the colour at the right end of the last row, past its text (the
// list's own background; the first row is the highlighted one).
struct ListLook
{
    QColor background;
    int textLightness = 0;
};

ListLook openListLook(QComboBox* combo)
{
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QWidget* popup = list->window();
    // If the popup never appears, an empty ListLook comes back; its invalid background colour
    // fails the test's isValid check.
    if (!QTest::qWaitForWindowExposed(popup))
        return {};
    const QRect lastRow = list->visualRect(list->model()->index(combo->count() - 1, 0));
    const QImage image = popup->grab().toImage();
    ListLook look;
    // Sampled 4 px in from the viewport's right edge on the last row's centre line, then mapped
    // into the popup because the grab is of the popup.
    const QPoint backgroundAt =
        list->viewport()->mapTo(popup, QPoint(list->viewport()->width() - 4, lastRow.center().y()));
    look.background = image.pixelColor(backgroundAt);
    // Scans every pixel of the viewport in popup coordinates and keeps the greatest lightness;
    // since the text is the lightest thing drawn, this measures the text.
    const QRect rows = QRect(list->viewport()->mapTo(popup, QPoint(0, 0)), list->viewport()->size());
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        for (int x = rows.left(); x <= rows.right(); ++x)
            look.textLightness = qMax(look.textLightness, image.pixelColor(x, y).lightness());
    }
    // Closed again so the next combo can open its own popup.
    combo->hidePopup();
    return look;
}

} // namespace

class TestCustomMdiSubWindow : public QObject
{
    Q_OBJECT

private slots:
    void dragIsClamped_data();
    void dragIsClamped();
    void onlyLeftPressOnBarDrags_data();
    void onlyLeftPressOnBarDrags();
    void otherButtonsAreSwallowed();
    void tileAtNegativeCoordinatesLandsAtZero_data();
    void tileAtNegativeCoordinatesLandsAtZero();
    void movedTileRestoresInPlace();
    void minimiseWhileMaximisedRestoresNormalSize();
    void maximiseHideShowRestoresNormalSize();
    void maximiseToggles();
    void barDoubleClickMaximises();
    void pressInContentActivates_data();
    void pressInContentActivates();
    void setContentWidgetIgnoresNullAndRepeats();
    void borderShowsActiveWindow();
    void pickListIsTheProgramsDarkList_data();
    void pickListIsTheProgramsDarkList();
    void closeDeletesAndAnnounces();
};

void TestCustomMdiSubWindow::dragIsClamped_data()
{
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QPoint>("moveBy");
    QTest::addColumn<QPoint>("expectedPos");

    const QRect start(200, 150, 200, 120);
    // Free move: (200, 150) plus (30, -40) gives (230, 110), and no limit is reached.
    QTest::newRow("free move") << start << QPoint(30, -40) << QPoint(230, 110);
    QTest::newRow("top stops at the area's top") << start << QPoint(0, -1000) << QPoint(200, 0);
    // Bottom limit: y stops at 480 - 1 - 35 = 444.
    QTest::newRow("bottom keeps 35 px") << start << QPoint(0, 1000) << QPoint(200, kAreaHeight - 1 - 35);
    // Left limit: x may go down to -(200 - 35) = -165, which keeps the window's rightmost 35 px
    // inside the area.
    QTest::newRow("left keeps 35 px of a 200 px window") << start << QPoint(-1000, 0) << QPoint(-165, 150);
    // Right limit: x stops at 640 - 1 - 35 = 604.
    QTest::newRow("right stops 35 px inside") << start << QPoint(1000, 0) << QPoint(kAreaWidth - 1 - 35, 150);
    // Both limits at once: x -165 and y 444.
    QTest::newRow("corner") << start << QPoint(-1000, 1000) << QPoint(-165, kAreaHeight - 1 - 35);
}

void TestCustomMdiSubWindow::dragIsClamped()
{
    QFETCH(QRect, start);
    QFETCH(QPoint, moveBy);
    QFETCH(QPoint, expectedPos);

    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    CustomMdiSubWindow* window = fixture.addWindow(start);
    QCOMPARE(window->geometry(), start);

    // Presses at (40, 12) on the bar, moves halfway and then the rest of the way, then releases.
    dragBar(window, QPoint(40, 12), {moveBy / 2, moveBy});
    QCOMPARE(window->pos(), expectedPos);
    // A drag only moves the window; its size stays the same.
    QCOMPARE(window->size(), start.size());
}

void TestCustomMdiSubWindow::onlyLeftPressOnBarDrags_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
    QTest::newRow("middle") << int(Qt::MiddleButton) << false;
}

void TestCustomMdiSubWindow::onlyLeftPressOnBarDrags()
{
    QFETCH(int, button);
    QFETCH(bool, moves);

    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    CustomMdiSubWindow* window = fixture.addWindow(QRect(100, 100, 300, 150));
    dragBar(window, QPoint(40, 12), {QPoint(20, 20), QPoint(50, 40)}, Qt::MouseButton(button));
    // A left drag ends at (100, 100) plus the last offset (50, 40), which is (150, 140); the other
    // buttons leave the window where it was.
    QCOMPARE(window->pos(), moves ? QPoint(150, 140) : QPoint(100, 100));
}

// Right and middle presses on the window itself are taken and do nothing.
void TestCustomMdiSubWindow::otherButtonsAreSwallowed()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    CustomMdiSubWindow* first = fixture.addWindow(QRect(10, 10, 300, 150), QStringLiteral("a"));
    CustomMdiSubWindow* second = fixture.addWindow(QRect(320, 10, 300, 150), QStringLiteral("b"));
    fixture.area.setActiveSubWindow(second);

    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        const QPoint at(150, 100);
        QMouseEvent press(QEvent::MouseButtonPress, at, first->mapToGlobal(at), button, button, Qt::NoModifier);
        // Marked as ignored before sending, so that isAccepted afterwards shows the window took
        // the press.
        press.ignore();
        QApplication::sendEvent(first, &press);
        QVERIFY(press.isAccepted());
        // Taking the press neither activates the window nor moves it.
        QCOMPARE(fixture.area.activeSubWindow(), second);
        QCOMPARE(first->geometry(), QRect(10, 10, 300, 150));
    }
}

void TestCustomMdiSubWindow::tileAtNegativeCoordinatesLandsAtZero_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("tileAt");

    // Each negative coordinate is brought to 0 on its own axis; a position already inside is kept.
    QTest::newRow("both negative") << QPoint(-60, -20) << QPoint(0, 0);
    QTest::newRow("x negative") << QPoint(-60, 40) << QPoint(0, 40);
    QTest::newRow("inside") << QPoint(50, 40) << QPoint(50, 40);
}

void TestCustomMdiSubWindow::tileAtNegativeCoordinatesLandsAtZero()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, tileAt);

    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    CustomMdiSubWindow* window = fixture.addWindow(QRect(from, QSize(300, 150)));
    QTest::mouseClick(barButton(window, 0), Qt::LeftButton);
    // The minimise button turns the window into a 70 x 70 tile at its top-left corner, clamped as
    // in the rows.
    QCOMPARE(window->geometry(), QRect(tileAt, QSize(70, 70)));

    // The tile shows its icon only; a second minimise changes nothing.
    QVERIFY(barButton(window, 0)->isHidden());
    // Invoked by name because its button is now hidden; the test checks that the call leaves the
    // tile as it is.
    QMetaObject::invokeMethod(window, "onMinimizeToTitleBar");
    QCOMPARE(window->geometry(), QRect(tileAt, QSize(70, 70)));
}

void TestCustomMdiSubWindow::movedTileRestoresInPlace()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    CustomMdiSubWindow* window = fixture.addWindow(QRect(20, 30, 320, 180));
    QTest::mouseClick(barButton(window, 0), Qt::LeftButton);
    QCOMPARE(window->geometry(), QRect(20, 30, 70, 70));

    // Dragging the tile by (200, 90) moves it from (20, 30) to (220, 120).
    dragBar(window, QPoint(30, 20), {QPoint(100, 60), QPoint(200, 90)});
    QCOMPARE(window->geometry(), QRect(220, 120, 70, 70));

    doubleClickBar(window, QPoint(30, 20));
    // A double-click on the tile's bar restores the 320 x 180 size at the tile's new place, not at
    // the place it was minimised from.
    QCOMPARE(window->geometry(), QRect(220, 120, 320, 180));
    QVERIFY(barButton(window, 0)->isVisible());
}

void TestCustomMdiSubWindow::minimiseWhileMaximisedRestoresNormalSize()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    const QRect normal(40, 50, 300, 160);
    CustomMdiSubWindow* window = fixture.addWindow(normal);

    QTest::mouseClick(barButton(window, 1), Qt::LeftButton);
    QVERIFY(window->isMaximized());
    // When maximised, the window fills the area's viewport.
    QCOMPARE(window->size(), fixture.area.viewport()->size());

    QTest::mouseClick(barButton(window, 0), Qt::LeftButton);
    QVERIFY(!window->isMaximized());
    // Minimising a maximised window tiles it at the normal rectangle's corner (40, 50), not at the
    // maximised (0, 0).
    QCOMPARE(window->geometry(), QRect(normal.topLeft(), QSize(70, 70)));

    doubleClickBar(window, QPoint(30, 20));
    QVERIFY(!window->isMaximized());
    // Restoring the tile returns to the normal rectangle, not to the maximised state it was
    // minimised from.
    QCOMPARE(window->geometry(), normal);
}

void TestCustomMdiSubWindow::maximiseHideShowRestoresNormalSize()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    const QRect normal(60, 40, 280, 150);
    CustomMdiSubWindow* window = fixture.addWindow(normal);

    QTest::mouseClick(barButton(window, 1), Qt::LeftButton);
    QVERIFY(window->isMaximized());
    // Hiding and showing the area must keep both the maximised state and the normal rectangle that
    // the next toggle returns to.
    fixture.area.hide();
    fixture.area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    QVERIFY(window->isMaximized());

    QTest::mouseClick(barButton(window, 1), Qt::LeftButton);
    QVERIFY(!window->isMaximized());
    QCOMPARE(window->geometry(), normal);
}

void TestCustomMdiSubWindow::maximiseToggles()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    const QRect normal(10, 20, 250, 140);
    CustomMdiSubWindow* window = fixture.addWindow(normal);
    // Two rounds, so that a second maximise still starts from the same normal rectangle and
    // returns to it.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(barButton(window, 1), Qt::LeftButton);
        QVERIFY(window->isMaximized());
        QCOMPARE(window->geometry(), QRect(QPoint(0, 0), fixture.area.viewport()->size()));
        QTest::mouseClick(barButton(window, 1), Qt::LeftButton);
        QVERIFY(!window->isMaximized());
        QCOMPARE(window->geometry(), normal);
    }
}

void TestCustomMdiSubWindow::barDoubleClickMaximises()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    CustomMdiSubWindow* window = fixture.addWindow(QRect(10, 20, 250, 140));

    // A right-button double-click is sent first and must leave the window as it is; only a left
    // double-click maximises.
    QMouseEvent right(QEvent::MouseButtonDblClick, QPoint(40, 12), titleBar(window)->mapToGlobal(QPoint(40, 12)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(titleBar(window), &right);
    QVERIFY(!window->isMaximized());

    doubleClickBar(window, QPoint(40, 12));
    QVERIFY(window->isMaximized());
}

void TestCustomMdiSubWindow::pressInContentActivates_data()
{
    QTest::addColumn<int>("created");   // 0 before setContentWidget, 1 after, 2 nested after

    QTest::newRow("created before") << 0;
    QTest::newRow("created after") << 1;
    QTest::newRow("nested, created after") << 2;
}

void TestCustomMdiSubWindow::pressInContentActivates()
{
    QFETCH(int, created);

    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    // Built by hand instead of with addWindow, so the label can be added before the content widget
    // is set, after it, or nested below it.
    auto* first = new CustomMdiSubWindow(QStringLiteral(":/image/DataNetwork.png"));
    fixture.area.addSubWindow(first);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    PressLabel* target = nullptr;
    if (created == 0) {
        target = new PressLabel(QStringLiteral("before"), content);
        layout->addWidget(target);
    }
    first->setContentWidget(content);
    if (created == 1) {
        target = new PressLabel(QStringLiteral("after"), content);
        layout->addWidget(target);
    } else if (created == 2) {
        auto* strip = new QWidget(content);
        layout->addWidget(strip);
        auto* stripLayout = new QHBoxLayout(strip);
        target = new PressLabel(QStringLiteral("nested"), strip);
        stripLayout->addWidget(target);
    }
    first->show();
    first->setGeometry(10, 10, 300, 200);
    CustomMdiSubWindow* second = fixture.addWindow(QRect(320, 10, 300, 200));
    // Another window is made active so that activation of the first can be seen.
    fixture.area.setActiveSubWindow(second);
    QCOMPARE(fixture.area.activeSubWindow(), second);

    // Checked so that a focus change cannot be what activates the window.
    QCOMPARE(target->focusPolicy(), Qt::NoFocus);
    const QPoint at = target->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QCOMPARE(fixture.area.activeSubWindow(), first);
    // The label still gets the press exactly once: activating the window does not consume it.
    QCOMPARE(target->presses, 1);
}

void TestCustomMdiSubWindow::setContentWidgetIgnoresNullAndRepeats()
{
    // This window is in no area; the checks concern only how it handles its content.
    CustomMdiSubWindow window(QStringLiteral(":/image/DataNetwork.png"));
    QCOMPARE(window.contentWidget(), nullptr);
    window.setContentWidget(nullptr);
    // Setting null when there is no content leaves the window empty.
    QCOMPARE(window.contentWidget(), nullptr);

    auto* content = new QLabel(QStringLiteral("a"));
    window.setContentWidget(content);
    // The content is placed in a container widget whose layout then holds one item.
    QWidget* container = content->parentWidget();
    QVERIFY(container);
    QCOMPARE(container->layout()->count(), 1);
    window.setContentWidget(content);
    window.setContentWidget(nullptr);
    // Setting the same widget again, or null, adds nothing and keeps the content.
    QCOMPARE(container->layout()->count(), 1);
    QCOMPARE(window.contentWidget(), content);
}

void TestCustomMdiSubWindow::borderShowsActiveWindow()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    CustomMdiSubWindow* first = fixture.addWindow(QRect(10, 10, 300, 200), QStringLiteral("a"));
    CustomMdiSubWindow* second = fixture.addWindow(QRect(320, 10, 300, 200), QStringLiteral("b"));
    // The sampled border pixel is compared exactly against these colours.
    const QColor active(QStringLiteral("#2BA1D5"));
    const QColor inactive(QStringLiteral("#FFFFFF"));

    // Each switch is checked on both windows: only the active one shows the active colour.
    fixture.area.setActiveSubWindow(first);
    QCOMPARE(borderColour(first), active);
    QCOMPARE(borderColour(second), inactive);
    fixture.area.setActiveSubWindow(second);
    QCOMPARE(borderColour(first), inactive);
    QCOMPARE(borderColour(second), active);

    // A window in no area counts as inactive.
    CustomMdiSubWindow outside(QStringLiteral(":/image/DataNetwork.png"));
    outside.resize(200, 100);
    QCOMPARE(borderColour(&outside), inactive);
}

void TestCustomMdiSubWindow::pickListIsTheProgramsDarkList_data()
{
    QTest::addColumn<bool>("custom");
    QTest::newRow("plain combo (channel tables)") << false;
    QTest::newRow("custom combo (zoom choice)") << true;
}

// Under the program's sheet a channel pick-list inside a graph or grid
// window reads as every other drop-down: the same dark list, light text.
void TestCustomMdiSubWindow::pickListIsTheProgramsDarkList()
{
    QFETCH(bool, custom);
    // Sets the program's sheet on the application; it is cleared again before the checks below.
    QVERIFY(applyProgramStyleSheet());
    auto makeCombo = [custom] {
        QComboBox* combo = custom ? new CustomComboBox : new QComboBox;
        combo->addItems(kChannels);
        return combo;
    };

    QWidget elsewhere;
    auto* plainLayout = new QVBoxLayout(&elsewhere);
    // The reference combo sits in a plain top-level widget, outside any sub-window, and gives the
    // look every drop-down is expected to have.
    QComboBox* reference = makeCombo();
    plainLayout->addWidget(reference);
    elsewhere.show();
    QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));

    // The graphics page paints black under its windows, through its own sheet.
    QWidget page;
    page.setStyleSheet(QStringLiteral("background-color:black;"));
    auto* pageLayout = new QVBoxLayout(&page);
    auto* area = new QMdiArea;
    pageLayout->addWidget(area);
    page.resize(kAreaWidth, kAreaHeight);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The second combo becomes the sub-window's content, beneath the page's black sheet.
    auto* window = new CustomMdiSubWindow(QStringLiteral(":/image/DataNetwork.png"));
    area->addSubWindow(window);
    QComboBox* inside = makeCombo();
    window->setContentWidget(inside);
    window->show();
    window->setGeometry(10, 10, 300, 200);

    const ListLook expected = openListLook(reference);
    const ListLook seen = openListLook(inside);
    // Cleared before any check, so a failing check, which returns early, does not leave the sheet
    // on for later tests.
    qApp->setStyleSheet(QString());
    // The reference list must be dark, with lightness below 80, or matching it would prove
    // nothing.
    QVERIFY2(expected.background.isValid() && expected.background.lightness() < 80,
             qPrintable(expected.background.name()));
    // Compared as ARGB hex, so alpha must match too.
    QCOMPARE(seen.background.name(QColor::HexArgb), expected.background.name(QColor::HexArgb));
    // The text in the sub-window's list must be light, with lightness above 150.
    QVERIFY2(seen.textLightness > 150, qPrintable(QString::number(seen.textLightness)));
}

void TestCustomMdiSubWindow::closeDeletesAndAnnounces()
{
    AreaFixture fixture;
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
    // QPointer clears itself when the window is deleted, so the test can wait for that without
    // holding a dangling pointer.
    QPointer<CustomMdiSubWindow> window = fixture.addWindow(QRect(10, 10, 300, 200));
    QSignalSpy destroyed(window.data(), &QObject::destroyed);
    QTest::mouseClick(barButton(window, 2), Qt::LeftButton);
    // Waited for, because the deletion may happen in the event loop after the click returns.
    QTRY_VERIFY(window.isNull());
    QCOMPARE(destroyed.count(), 1);
    // The area no longer lists the window.
    QVERIFY(fixture.area.subWindowList().isEmpty());
}

QTEST_MAIN(TestCustomMdiSubWindow)
#include "tst_custommdisubwindow.moc"
