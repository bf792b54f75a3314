// The CSV export dialog of the real main window, connected to the simulated
// instrument: what it shows, what it keeps between openings, and what it does
// before any run has stored anything.

#include "app/mainwidget.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/customdialog.h"
#include "display/widgets/custommessagedialog.h"
#include "instrument/sharedstate.h"
#include "runtesttools.h"
#include "support/simulatedinstrument.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using RunTestTools::buttonWithText;

namespace {

QLabel *labelWithText(QWidget *parent, const QString &text)
{
    for (QLabel *label : parent->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

class TestExportDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void showsItsRowsAndTexts();
    void exportBeforeAnyRunKeepsTheDialogOpen();
    void valuesSurviveReopening();
    void browseReplacesTheDirectoryUnlessCancelled();
    void sanitizeFileName_data();
    void sanitizeFileName();

private:
    // Opens the dialog modally, runs `act` while it is up, closes it if `act` did not.
    void whileOpen(const std::function<void(CustomDialog *)> &act);
    CustomDialog *dialog() const { return m_window->findChild<CustomDialog *>(); }

    std::unique_ptr<SimulatedInstrument> m_sim;
    std::unique_ptr<MainWidget> m_window;
};

void TestExportDialog::initTestCase()
{
    SimulatedInstrument::Options options;
    options.idn = QStringLiteral("LGX,LGX6085E,EXPDLG01,1.0.0");
    m_sim = std::make_unique<SimulatedInstrument>(options);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    instrumentResource = m_sim->resource();
    m_window = std::make_unique<MainWidget>();
    QVERIFY(instrumentConnected);
}

void TestExportDialog::cleanupTestCase()
{
    m_window.reset();
    m_sim.reset();
}

void TestExportDialog::init()
{
    RunTestTools::clearMessage();
}

void TestExportDialog::whileOpen(const std::function<void(CustomDialog *)> &act)
{
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        CustomDialog *d = dialog();
        if (d && QTest::qWaitFor([d] { return d->isVisible(); }, 5000)) {
            act(d);
            ran = true;
        }
        if (d && d->isVisible())
            d->close();
    });
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "recvExportButtonSlot"));
    QVERIFY(ran);
}

void TestExportDialog::showsItsRowsAndTexts()
{
    QStringList labels;
    QStringList combo;
    QStringList comboData;
    QString name;
    QString path;
    bool buttons = false;
    bool closedByButton = false;
    QString group;
    whileOpen([&](CustomDialog *d) {
        for (const char *text : {"列分隔符:", "导出文件详细信息:", "文件名:", "导出路径:"}) {
            QLabel *label = labelWithText(d, QString::fromUtf8(text));
            if (label && label->styleSheet() == QLatin1String("background-color:#444444;"))
                labels << label->text();
        }
        auto *separators = d->findChild<CustomComboBox *>();
        for (int i = 0; separators && i < separators->count(); ++i) {
            combo << separators->itemText(i);
            comboData << separators->itemData(i).toString();
        }
        if (separators && (separators->currentIndex() != 0 || separators->styleSheet() != "background:#171717;"))
            combo.clear();
        name = d->findChild<QLineEdit *>()->text();
        for (QLabel *label : d->findChildren<QLabel *>()) {
            if (label->text() == QDir::toNativeSeparators(QCoreApplication::applicationDirPath()))
                path = label->text();
        }
        group = d->findChild<QGroupBox *>()->title();
        buttons = buttonWithText(d, "  浏览...  ") && buttonWithText(d, "  导出到文件  ");
        QAbstractButton *close = buttonWithText(d, "  关闭  ");
        if (close) {
            close->click();
            closedByButton = !d->isVisible();
        }
    });
    QVERIFY(labelWithText(dialog(), "将数据导出到CSV"));
    QCOMPARE(labels.size(), 4);
    QCOMPARE(combo, (QStringList{"逗号(,)", "分号(;)", "制表符(\\t)"}));
    QCOMPARE(comboData, (QStringList{",", ";", "\t"}));
    QCOMPARE(name, QStringLiteral("Trace"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(group, QStringLiteral("详情"));
    QVERIFY(buttons);
    QVERIFY(closedByButton);
    // Built once: a second opening shows the same dialog.
    CustomDialog *first = dialog();
    whileOpen([](CustomDialog *) {});
    QCOMPARE(m_window->findChildren<CustomDialog *>().size(), 1);
    QCOMPARE(dialog(), first);
}

void TestExportDialog::exportBeforeAnyRunKeepsTheDialogOpen()
{
    bool stillOpen = false;
    whileOpen([&](CustomDialog *d) {
        buttonWithText(d, "  导出到文件  ")->click();
        QCoreApplication::processEvents();
        stillOpen = d->isVisible();
    });
    QVERIFY(stillOpen);
    QCOMPARE(RunTestTools::messageText(), QStringLiteral("没有相关轨迹数据"));
    QCOMPARE(RunTestTools::messageKind(), QStringLiteral("信息"));
}

void TestExportDialog::valuesSurviveReopening()
{
    whileOpen([](CustomDialog *d) {
        d->findChild<CustomComboBox *>()->setCurrentIndex(2);
        d->findChild<QLineEdit *>()->setText(QStringLiteral("my run"));
    });
    int index = -1;
    QString name;
    whileOpen([&](CustomDialog *d) {
        index = d->findChild<CustomComboBox *>()->currentIndex();
        name = d->findChild<QLineEdit *>()->text();
        d->findChild<CustomComboBox *>()->setCurrentIndex(0);
        d->findChild<QLineEdit *>()->setText(QStringLiteral("Trace"));
    });
    QCOMPARE(index, 2);
    QCOMPARE(name, QStringLiteral("my run"));
}

void TestExportDialog::browseReplacesTheDirectoryUnlessCancelled()
{
    QTemporaryDir chosen;
    QVERIFY(chosen.isValid());
    // The directory picker is modal too: answer it from a timer while it is up.
    const auto answerPicker = [](const QString &directory) {
        QTimer::singleShot(0, [directory] {
            QFileDialog *picker = nullptr;
            const bool up = QTest::qWaitFor(
                [&picker] {
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        if (auto *f = qobject_cast<QFileDialog *>(w); f && f->isVisible())
                            picker = f;
                    }
                    return picker != nullptr;
                },
                5000);
            if (!up)
                return;
            if (directory.isEmpty()) {
                picker->reject();
                return;
            }
            picker->setDirectory(directory);
            picker->selectFile(directory);
            QMetaObject::invokeMethod(picker, "accept");
        });
    };
    QString afterCancel;
    QString afterChoice;
    whileOpen([&](CustomDialog *d) {
        QLabel *pathLabel = labelWithText(d, QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
        if (!pathLabel)
            return;
        answerPicker(QString());
        buttonWithText(d, "  浏览...  ")->click();
        afterCancel = pathLabel->text();
        answerPicker(chosen.path());
        buttonWithText(d, "  浏览...  ")->click();
        afterChoice = pathLabel->text();
        pathLabel->setText(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    });
    QCOMPARE(afterCancel, QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    QCOMPARE(afterChoice, chosen.path());
}

void TestExportDialog::sanitizeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sanitized");
    QTest::newRow("separators and colon") << "SN123_a/b:c" << "SN123_a_b_c";
    QTest::newRow("all nine") << QStringLiteral("/\\:*?\"<>|") << "_________";
    QTest::newRow("NUL removed") << QStringLiteral("a%1b").arg(QChar(0)) << "ab";
    QTest::newRow("rest unchanged") << QStringLiteral("SN 1.2 顺序对齐曲线数据 (x)") << QStringLiteral("SN 1.2 顺序对齐曲线数据 (x)");
    QTest::newRow("tab kept") << "a\tb" << "a\tb";
    QTest::newRow("empty") << "" << "";
}

void TestExportDialog::sanitizeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, sanitized);
    QCOMPARE(m_window->sanitizeFileName(name), sanitized);
}

QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
