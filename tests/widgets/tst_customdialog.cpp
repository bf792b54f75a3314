// Mouse events go through the window, as a real pointer's would.
#define QTEST_QPA_MOUSE_HANDLING
#include <QtTest>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "display/widgets/customdialog.h"

class TestCustomDialog : public QObject
{
    Q_OBJECT

private slots:
    void centresOverParentOnEveryShow();
    void dragByTitleBar_data();
    void dragByTitleBar();
    void closeButtonHidesWithoutDeleting();
    void titleBarWidgetSitsNextToTitle();
};

void TestCustomDialog::centresOverParentOnEveryShow()
{
    QWidget owner;
    // Frameless, so that its frame is its geometry and the figures below are exact.
    owner.setWindowFlags(Qt::FramelessWindowHint);
    owner.setGeometry(100, 80, 800, 600);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    CustomDialog dialog(QStringLiteral("导出"), &owner);
    dialog.resize(351, 251);
    // Recomputed at each call, so after the owner moves it gives the new centre: (800 - 351) / 2 =
    // 224 and (600 - 251) / 2 = 174, which gives 324, 254 at the first position.
    const auto expectedPos = [&] {
        const QRect frame = owner.frameGeometry();
        return QPoint(frame.x() + (frame.width() - dialog.width()) / 2,
                      frame.y() + (frame.height() - dialog.height()) / 2);
    };

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.pos(), expectedPos());
    QCOMPARE(dialog.pos(), QPoint(100 + (800 - 351) / 2, 80 + (600 - 251) / 2));

    dialog.close();
    owner.move(300, 200);
    // Waits for the window system to apply the move before the dialog is shown again.
    QTRY_COMPARE(owner.pos(), QPoint(300, 200));
    // Moving the dialog away first means that finding it centred proves show() places it every
    // time.
    dialog.move(0, 0);
    dialog.show();
    QCOMPARE(dialog.pos(), expectedPos());
    QCOMPARE(dialog.pos(), QPoint(300 + (800 - 351) / 2, 200 + (600 - 251) / 2));
}

void TestCustomDialog::dragByTitleBar_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("pressAt");          // in the dialog
    QTest::addColumn<QList<QPoint>>("moveBy");    // cursor offsets from the press, in order
    QTest::addColumn<QPoint>("expectedShift");    // of the dialog's top-left corner

    // Four equal steps of (20, 5) that end at (80, 20) from the press point; a left drag on the
    // bar follows every one of them.
    const QList<QPoint> slowDrag {QPoint(20, 5), QPoint(40, 10), QPoint(60, 15), QPoint(80, 20)};
    QTest::newRow("left drag on title bar") << int(Qt::LeftButton) << QPoint(60, 15) << slowDrag
                                            << QPoint(80, 20);
    QTest::newRow("right drag does nothing") << int(Qt::RightButton) << QPoint(60, 15) << slowDrag
                                             << QPoint(0, 0);
    // The second step jumps 60 px down, off the title bar, and the expected shift is only the
    // first step's (10, 0).
    QTest::newRow("fast drag off the bar stops") << int(Qt::LeftButton) << QPoint(60, 15)
                                                 << QList<QPoint>{QPoint(10, 0), QPoint(10, 60)}
                                                 << QPoint(10, 0);
    // No press on the bar yet: the offset is (0, 0) and the corner jumps to the cursor.
    QTest::newRow("from content onto bar") << int(Qt::LeftButton) << QPoint(150, 120)
                                           << QList<QPoint>{QPoint(0, -100)} << QPoint(150, 20);
}

void TestCustomDialog::dragByTitleBar()
{
    QFETCH(int, button);
    QFETCH(QPoint, pressAt);
    QFETCH(QList<QPoint>, moveBy);
    QFETCH(QPoint, expectedShift);

    QWidget owner;
    owner.setGeometry(50, 50, 900, 700);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    CustomDialog dialog(QStringLiteral("导出"), &owner);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    // Offsets are added in global coordinates, because the dialog moves during the drag and its
    // local coordinates move with it.
    const QPoint pressGlobal = dialog.mapToGlobal(pressAt);

    const auto mouseButton = Qt::MouseButton(button);
    QTest::mousePress(&dialog, mouseButton, {}, pressAt);
    for (const QPoint &offset : moveBy)
        QTest::mouseMove(&dialog, dialog.mapFromGlobal(pressGlobal + offset));
    // Checked before the release, so the shift comes from the moves alone.
    QCOMPARE(dialog.pos() - start, expectedShift);
    QTest::mouseRelease(&dialog, mouseButton, {}, dialog.mapFromGlobal(pressGlobal + moveBy.last()));
}

void TestCustomDialog::closeButtonHidesWithoutDeleting()
{
    auto *dialog = new CustomDialog(QStringLiteral("导出"));
    QPointer<CustomDialog> guard(dialog);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(dialog->isModal());
    QVERIFY(dialog->minimumSize() == QSize(300, 200));

    QPushButton *close = nullptr;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("\u00D7"))
            close = b;
    QVERIFY(close);
    QCOMPARE(close->size(), QSize(30, 30));
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!dialog->isVisible());
    // Flushes any pending deferred deletion, so a guard that is still set shows the click only hid
    // the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard);
    // Deleted by hand because it has no parent.
    delete dialog;
}

void TestCustomDialog::titleBarWidgetSitsNextToTitle()
{
    CustomDialog dialog(QStringLiteral("导出"));
    auto *extra = new QLabel(QStringLiteral("(2)"));
    dialog.addTitleBarWidget(extra);
    auto *content = new QLabel(QStringLiteral("content"));
    dialog.addContentWidget(content);
    // A null content widget is passed as well; the layout checks below must still hold after it.
    dialog.addContentWidget(nullptr);
    dialog.resize(500, 300);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QLabel *title = nullptr;
    for (QLabel *l : dialog.findChildren<QLabel *>())
        if (l->text() == QStringLiteral("导出"))
            title = l;
    QVERIFY(title);
    QCOMPARE(extra->parentWidget(), title->parentWidget());
    QCOMPARE(extra->styleSheet(), QStringLiteral("color: white;"));
    // Spacing 5 after the title; the stretch lies beyond, towards the close button.
    QCOMPARE(extra->geometry().left(), title->geometry().right() + 1 + 5);
    // A right edge under 250 in a 500-wide dialog keeps the label beside the title rather than out
    // towards the close button.
    QVERIFY(extra->geometry().right() < 250);
    // Content sits below the 35 px title bar plus the 1 px margin and 10 px padding.
    QCOMPARE(content->mapTo(&dialog, QPoint(0, 0)), QPoint(1 + 10, 1 + 35 + 10));
}

QTEST_MAIN(TestCustomDialog)
#include "tst_customdialog.moc"
