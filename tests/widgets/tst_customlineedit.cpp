/*
 * Runs a CustomLineEdit through scripted steps of focus changes, key clicks and text set by the
 * program, and checks which texts its textChangedAndFocusOut signal reports. The edit starts as
 * "ch1" beside a plain QLineEdit, which takes focus for each "Out" step. The rows show the rule:
 * Return or focus-out reports the text only if typing made it differ from the reference. That
 * reference is the text at focus-in or at the last Return; text set by the program is never
 * reported itself.
 */
#include "display/widgets/customlineedit.h"

#include <QApplication>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class TstCustomLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void commitRules_data();
    void commitRules();
};

void TstCustomLineEdit::commitRules_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("reported");

    // Return reports ch1x once; the focus-out after it, with nothing typed since, sends nothing
    // more.
    QTest::newRow("type, return, leave: once") << "Focus End Type:x Ret Out" << QStringList{"ch1x"};
    QTest::newRow("type and leave") << "Focus End Type:x Out" << QStringList{"ch1x"};
    QTest::newRow("typed text restored before leaving") << "Focus End Type:x Bksp Out" << QStringList{};
    QTest::newRow("typed text restored before return") << "Focus End Type:x Bksp Ret" << QStringList{};
    QTest::newRow("retyping the same text") << "Focus SelAll Type:ch1 Out" << QStringList{};
    QTest::newRow("first focus-out without typing") << "Focus Out" << QStringList{};
    QTest::newRow("program text without focus") << "Set:abc Focus Out" << QStringList{};
    QTest::newRow("program text while focused, no typing") << "Focus Set:zz Ret Out" << QStringList{};
    QTest::newRow("program text is the reference from the next focus-in")
        << "Focus End Type:x Out Set:ch1 Focus End Type:x Out" << QStringList{"ch1x", "ch1x"};
    QTest::newRow("return twice without typing") << "Focus End Type:x Ret Ret" << QStringList{"ch1x"};
    QTest::newRow("typing again after return") << "Focus End Type:x Ret Type:y Ret" << QStringList{"ch1x", "ch1xy"};
    // Return takes ch1x as the new reference, so after Backspace the focus-out sees ch1 differ
    // from it and reports ch1.
    QTest::newRow("return makes the reference, focus-out compares with it")
        << "Focus End Type:x Ret Bksp Out" << QStringList{"ch1x", "ch1"};
}

void TstCustomLineEdit::commitRules()
{
    QFETCH(QString, script);
    QFETCH(QStringList, reported);

    // The window is shown and made active so that setFocus produces real focus-in and focus-out
    // events. The plain edit takes focus first so the first Focus step is a change of focus.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CustomLineEdit;
    auto* other = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(other);
    // Set before the spy exists, so every row starts from ch1 with nothing reported.
    edit->setText("ch1");
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    QSignalSpy spy(edit, &CustomLineEdit::textChangedAndFocusOut);
    // Tokens are split on single spaces, so the text after Type: or Set: cannot hold a space.
    for (const QString& token : script.split(' ')) {
        if (token == "Focus") {
            edit->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(edit->hasFocus());
        } else if (token == "Out") {
            other->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(other->hasFocus());
        } else if (token == "End") {
            // Puts the cursor after ch1 so typed text appends, giving ch1x.
            QTest::keyClick(edit, Qt::Key_End);
        } else if (token == "SelAll") {
            // Selects all so the next typed text replaces it; retyping ch1 this way leaves the
            // text as it was.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        } else if (token == "Bksp") {
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (token == "Ret") {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (token.startsWith("Type:")) {
            // mid(5) drops the five characters of Type: and sends the rest as key clicks.
            QTest::keyClicks(edit, token.mid(5));
        } else if (token.startsWith("Set:")) {
            edit->setText(token.mid(4));
        } else {
            QFAIL(qPrintable("unknown token " + token));
        }
    }

    QStringList got;
    // Each spy entry is one emission's argument list; its first argument is the reported text.
    for (const QList<QVariant>& args : qAsConst(spy))
        got << args.at(0).toString();
    QCOMPARE(got, reported);
}

QTEST_MAIN(TstCustomLineEdit)
#include "tst_customlineedit.moc"
