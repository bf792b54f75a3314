#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QtMath>

#include "display/widgets/loadingview.h"
#include "support/programstylesheet.h"

namespace {
const QString kCaption = QStringLiteral("正在加载，请稍等...");
const QString kPrompt = QStringLiteral("应用程序将在恢复通信时与仪器同步。");
const QString kResume = QStringLiteral("恢复");
// Tall enough that the prompt text stays clear of the spinner's upper half.
constexpr int kW = 800;
constexpr int kH = 1000;

QLabel *labelWithText(QWidget *view, const QString &text)
{
    for (QLabel *l : view->findChildren<QLabel *>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// Share of the points on an arc of the circle of the given radius about
// `centre`, from `fromDeg` to `toDeg` counter-clockwise, that show the
// spinner's grey.
double greyShare(const QImage &shot, QPointF centre, int radius, int fromDeg, int toDeg)
{
    int onArc = 0;
    for (int deg = fromDeg; deg < toDeg; ++deg) {
        const QPoint p = (centre + QPointF(radius * qCos(qDegreesToRadians(double(deg))),
                                           -radius * qSin(qDegreesToRadians(double(deg)))))
                             .toPoint();
        const QColor c = shot.pixelColor(p);
        if (c.red() > 120 && c.green() > 120 && c.blue() > 120 && c.red() < 190)
            ++onArc;
    }
    return double(onArc) / (toDeg - fromDeg);
}

// True when the upper half of the spinner's outer circle shows any of its
// grey arcs. Three 45-degree arcs 120 degrees apart always leave some there,
// whatever the rotation.
bool spinnerDrawn(QWidget *window, const LoadingView *view)
{
    const int w = view->width();
    const int h = view->height();
    const QPointF centre = QPointF(view->mapTo(window, QPoint(0, 0))) + QPointF(w * 0.5, h * 0.5 - 20);
    return greyShare(window->grab().toImage(), centre, qMin(w, h) / 8, 0, 181) > 0;
}

bool sameColour(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}
}

class TestLoadingView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void modes_data();
    void modes();
    void spinnerTurns();
    void resumeButtonStartsSpinnerAndAsks();
    void coverTakesParentInput();
    void followsParentResize();
    void longMessageIsNarrowedAndWraps();
    void showWhileVisibleKeepsGeometry();
    void dimsEdgeToEdgeUnderProgramSheet_data();
    void dimsEdgeToEdgeUnderProgramSheet();

private:
    QWidget *m_window = nullptr;
    QPushButton *m_underneath = nullptr;
};

void TestLoadingView::initTestCase()
{
    QVERIFY(applyProgramStyleSheet());
}

void TestLoadingView::init()
{
    m_window = new QWidget;
    m_window->setGeometry(0, 0, kW, kH);
    // Light, so the dimming and the grey spinner are told apart in a grab.
    m_window->setStyleSheet(QStringLiteral("background: rgb(230, 230, 230);"));
    m_underneath = new QPushButton(QStringLiteral("下面"), m_window);
    m_underneath->setGeometry(20, 20, 120, 40);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestLoadingView::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TestLoadingView::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("spinner") << int(LoadingView::SpinnerMode);
    QTest::newRow("resume prompt") << int(LoadingView::ResumePromptMode);
}

void TestLoadingView::modes()
{
    QFETCH(int, mode);
    auto *view = new LoadingView(mode, m_window);
    QVERIFY(!view->isVisible());

    view->showLoading();
    QVERIFY(view->isVisible());
    QCOMPARE(view->geometry(), m_window->rect());

    QLabel *caption = labelWithText(view, kCaption);
    QLabel *prompt = labelWithText(view, kPrompt);
    auto *button = view->findChild<QPushButton *>();
    QVERIFY(caption);

    if (mode == LoadingView::SpinnerMode) {
        QVERIFY(caption->isVisible());
        QVERIFY(!prompt);
        QVERIFY(!button);
        // Centred, its top 20 px below the spinner's outer circle.
        QCOMPARE(caption->pos(), QPoint((kW - caption->width()) / 2, kH / 2 + kW / 8));
        QTRY_VERIFY(spinnerDrawn(m_window, view));
    } else {
        QVERIFY(!caption->isVisible());
        QVERIFY(prompt && prompt->isVisible());
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), kResume);
        QCOMPARE(prompt->pos(), QPoint((kW - prompt->width()) / 2, int(0.3 * kH)));
        QCOMPARE(button->pos(), QPoint((kW - button->width()) / 2, kH / 2));
        QTest::qWait(200);
        QVERIFY(!spinnerDrawn(m_window, view));
    }

    view->stopLoading();
    QVERIFY(!view->isVisible());
}

void TestLoadingView::spinnerTurns()
{
    auto *view = new LoadingView(LoadingView::SpinnerMode, m_window);
    view->showLoading();
    const QImage first = m_window->grab().toImage();
    // 80 ms steps of 12 degrees: the picture changes within a few steps.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->grab().toImage() != first, 10000);

    view->stopLoading();
    const QImage stopped = m_window->grab().toImage();
    QTest::qWait(250);
    QCOMPARE(m_window->grab().toImage(), stopped);
}

void TestLoadingView::resumeButtonStartsSpinnerAndAsks()
{
    auto *view = new LoadingView(LoadingView::ResumePromptMode, m_window);
    QSignalSpy asked(view, &LoadingView::confirmRequested);
    view->showLoading();

    auto *button = view->findChild<QPushButton *>();
    QLabel *prompt = labelWithText(view, kPrompt);
    QLabel *caption = labelWithText(view, kCaption);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    QVERIFY(!button->isVisible());
    QVERIFY(!prompt->isVisible());
    QVERIFY(caption->isVisible());
    QCOMPARE(caption->pos(), QPoint((kW - caption->width()) / 2, kH / 2 + kW / 8));
    QTRY_VERIFY(spinnerDrawn(m_window, view));
    QVERIFY(view->isVisible());   // never hides itself

    // Once the instrument is back the owner stops it; the next show asks again.
    view->stopLoading();
    QVERIFY(!view->isVisible());
    view->showLoading();
    QVERIFY(button->isVisible());
    QVERIFY(prompt->isVisible());
    QVERIFY(!caption->isVisible());
    QTest::qWait(200);
    QVERIFY(!spinnerDrawn(m_window, view));
    QCOMPARE(asked.count(), 1);
}

void TestLoadingView::coverTakesParentInput()
{
    QSignalSpy clicked(m_underneath, &QPushButton::clicked);
    auto *view = new LoadingView(LoadingView::SpinnerMode, m_window);
    view->showLoading();
    QTest::mouseClick(m_underneath, Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);

    view->stopLoading();
    QTest::mouseClick(m_underneath, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void TestLoadingView::followsParentResize()
{
    auto *view = new LoadingView(LoadingView::SpinnerMode, m_window);
    // Hidden views follow too.
    m_window->resize(640, 480);
    QTRY_COMPARE(view->geometry(), QRect(0, 0, 640, 480));

    view->showLoading();
    m_window->resize(1000, 700);
    QTRY_COMPARE(view->geometry(), QRect(0, 0, 1000, 700));
    QLabel *caption = labelWithText(view, kCaption);
    QCOMPARE(caption->pos(), QPoint((1000 - caption->width()) / 2, 350 + 700 / 8));
}

void TestLoadingView::longMessageIsNarrowedAndWraps()
{
    auto *view = new LoadingView(LoadingView::ResumePromptMode, m_window);
    view->showLoading();
    QLabel *prompt = labelWithText(view, kPrompt);
    const int natural = prompt->width();
    const int oneLine = prompt->height();
    QVERIFY(natural < int(0.6 * kW));   // short enough on a wide window

    m_window->resize(200, 400);
    QTRY_COMPARE(view->width(), 200);
    QCOMPARE(prompt->width(), int(0.6 * 200));
    QVERIFY(natural > prompt->width());
    // Wrapped onto more lines, all of them inside the label.
    QVERIFY(prompt->height() > oneLine);
    QCOMPARE(prompt->height(), prompt->heightForWidth(prompt->width()));
    QCOMPARE(prompt->x(), (200 - prompt->width()) / 2);
}

void TestLoadingView::showWhileVisibleKeepsGeometry()
{
    auto *view = new LoadingView(LoadingView::SpinnerMode, m_window);
    view->showLoading();
    view->setGeometry(10, 10, 300, 200);
    view->showLoading();
    QCOMPARE(view->geometry(), QRect(10, 10, 300, 200));
    QTRY_VERIFY(spinnerDrawn(m_window, view));
}

void TestLoadingView::dimsEdgeToEdgeUnderProgramSheet_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("spinner") << int(LoadingView::SpinnerMode);
    QTest::newRow("resume prompt, resumed") << int(LoadingView::ResumePromptMode);
}

// The program's sheet gives every graphics view a border and padding; the
// cover must still dim the parent to its very edge, and the spinner must sit
// centred 20 px above its caption.
void TestLoadingView::dimsEdgeToEdgeUnderProgramSheet()
{
    QFETCH(int, mode);
    auto *view = new LoadingView(mode, m_window);
    view->showLoading();
    if (mode == LoadingView::ResumePromptMode)
        QTest::mouseClick(view->findChild<QPushButton *>(), Qt::LeftButton);
    QLabel *caption = labelWithText(view, kCaption);
    QVERIFY(caption && caption->isVisible());
    QTest::qWait(100);

    const QImage shot = m_window->grab().toImage();
    // Left of the centre, clear of the caption and the spinner.
    const QColor dimmed = shot.pixelColor(10, kH / 2);
    QVERIFY2(dimmed.red() < 100, qPrintable(dimmed.name()));   // the light window, darkened
    for (const QPoint p : {QPoint(0, 0), QPoint(kW - 1, 0), QPoint(0, kH - 1), QPoint(kW - 1, kH - 1),
                           QPoint(kW / 2, 0), QPoint(kW / 2, 1), QPoint(kW / 2, 2), QPoint(0, kH / 3),
                           QPoint(kW - 2, kH / 3), QPoint(kW / 3, kH - 3)}) {
        QVERIFY2(sameColour(shot.pixelColor(p), dimmed),
                 qPrintable(QStringLiteral("(%1, %2) is %3, not %4")
                                .arg(p.x()).arg(p.y()).arg(shot.pixelColor(p).name(), dimmed.name())));
    }

    const int radius = qMin(kW, kH) / 8;
    const QPointF captionCentre = QRectF(caption->geometry()).center();
    const QPointF centre(captionCentre.x(), caption->y() - 20 - radius);
    // The three arcs of a ring cover 135 of its 360 degrees.
    const double outer = greyShare(shot, centre, radius, 0, 360);
    const double inner = greyShare(shot, centre, int(0.7 * radius), 0, 360);
    QVERIFY2(outer > 0.3 && inner > 0.3, qPrintable(QStringLiteral("outer %1, inner %2").arg(outer).arg(inner)));
}

QTEST_MAIN(TestLoadingView)
#include "tst_loadingview.moc"
