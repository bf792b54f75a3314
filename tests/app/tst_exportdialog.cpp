// The CSV export dialog of the real main window, connected to the simulated
// instrument: what it shows, what it keeps between openings, what it does
// before any run has stored anything, and the files it writes after a run.

#include "app/mainwidget.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/customdialog.h"
#include "display/widgets/custommessagedialog.h"
#include "instrument/readdata.h"
#include "store/curvedatadb.h"
#include "support/storefulldisk.h"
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

using namespace RunTestTools;

namespace {

// Returns the first descendant label, searched recursively, whose text equals `text` exactly, or
// nullptr when none matches; callers use the nullptr to detect a missing or renamed label.
QLabel *labelWithText(QWidget *parent, const QString &text)
{
    for (QLabel *label : parent->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

// Every slot shares one simulated instrument and one main window, so state carries from slot to
// slot. The dialog is built once and keeps its values, and the store gathers readings from each
// run. The tests therefore depend on Qt running the slots in declaration order; for example, the
// "before any run" test must come before the first `runToItsEnd`.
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
    void exportWritesEveryStoredReading_data();
    void exportWritesEveryStoredReading();
    void exportFailuresAreReported_data();
    void exportFailuresAreReported();
    // Last: it closes the window.
    void closingTheWindowCancelsARunningExport();

private:
    // Opens the dialog modally, runs `act` while it is up, closes it if `act` did not.
    void whileOpen(const std::function<void(CustomDialog *)> &act);
    // Sets the dialog's fields and presses "导出到文件"; returns the message shown at the end.
    QString exportWith(int separatorIndex, const QString &name, const QString &directory);
    // `findChild` returns the first `CustomDialog` under the window; `showsItsRowsAndTexts` checks
    // that there is only ever one, so this always finds the export dialog.
    CustomDialog *dialog() const { return m_window->findChild<CustomDialog *>(); }

    // Reset after the window in `cleanupTestCase`, so the window never outlives the instrument it
    // is connected to.
    std::unique_ptr<SimulatedInstrument> m_sim;
    // Reset early by the last slot; the later reset in `cleanupTestCase` is then a no-op.
    std::unique_ptr<MainWidget> m_window;
};

// Three channels (101–103), a 0.2 s timer trigger and a count of 5 give 5 passes × 3 channels = 15
// readings per run, the count `exportWritesEveryStoredReading` expects.
void TestExportDialog::initTestCase()
{
    SimulatedInstrument::Options options;
    options.idn = QStringLiteral("LGX,LGX6085E,SN123,1.0.0");
    options.modules = QStringLiteral("1:2");
    options.startupLines = QStringList{"ROUT:SCAN (@101:103)", "TRIG:SOUR TIM", "TRIG:TIM 0.2", "TRIG:COUN 5"};
    ReadData::Timing timing;
    timing.startDelayMs = 100;
    timing.passDelayMs = 250;
    ReadData::instance()->setTiming(timing);
    m_sim = std::make_unique<SimulatedInstrument>(options);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // Assigned before the window is constructed; the connection flag is checked right after
    // construction, so the window connects while it is being built.
    instrumentResource = m_sim->resource();
    m_window = std::make_unique<MainWidget>();
    QVERIFY(instrumentConnected);
}

void TestExportDialog::cleanupTestCase()
{
    m_window.reset();
    m_sim.reset();
    // Deletes the store directory named after the simulated serial number, including any day files
    // the runs of the tests left behind.
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/SN123_Data")).removeRecursively();
}

void TestExportDialog::init()
{
    // `exportWith` waits for `messageText()` to become non-empty, so each test must start with no
    // message left over from the previous one.
    RunTestTools::clearMessage();
}

// The timer is queued before the click because the click shows the dialog modally and does not
// return until it closes. The timer therefore fires inside the dialog's own event loop. `ran`
// stays false if the dialog never became visible within 5 s.
void TestExportDialog::whileOpen(const std::function<void(CustomDialog *)> &act)
{
    bool ran = false;
    QTimer::singleShot(0, this, [&] {
        CustomDialog *d = dialog();
        if (d && QTest::qWaitFor([d] { return d->isVisible(); }, 5000)) {
            act(d);
            ran = true;
        }
        // Closing here ends the modal loop so that `click()` returns; a dialog that `act` left
        // open would otherwise block the test forever.
        if (d && d->isVisible())
            d->close();
    });
    exportButton(m_window.get())->click();
    QVERIFY(ran);
}

// The two angle-bracket sentinels tell a dialog that refused to start, as happens when nothing is
// stored, apart from an export that started but never reported within 30 s.
QString TestExportDialog::exportWith(int separatorIndex, const QString &name, const QString &directory)
{
    clearMessage();
    bool closed = false;
    whileOpen([&](CustomDialog *d) {
        d->findChild<CustomComboBox *>()->setCurrentIndex(separatorIndex);
        d->findChild<QLineEdit *>()->setText(name);
        // The path label is what the directory picker fills in.
        for (QLabel *label : d->findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1Char('/')))
                label->setText(directory);
        }
        buttonWithText(d, "  导出到文件  ")->click();
        // A started export hides the dialog, and the result message comes later, which is why it
        // is awaited outside `whileOpen`.
        closed = !d->isVisible();
    });
    if (!closed)
        return QStringLiteral("<dialog stayed open>");
    if (!QTest::qWaitFor([] { return !messageText().isEmpty(); }, 30000))
        return QStringLiteral("<no message>");
    return messageText();
}

// Values are collected inside the lambda and compared only afterwards: a failing `QCOMPARE`
// returns just from the enclosing lambda, so a check made inside it would not stop the test.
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
            // A label is counted only if its text matches and it also has the dark background, so
            // the count of 4 below checks both the texts and the style.
            if (label && label->styleSheet() == QLatin1String("background-color:#444444;"))
                labels << label->text();
        }
        auto *separators = d->findChild<CustomComboBox *>();
        for (int i = 0; separators && i < separators->count(); ++i) {
            combo << separators->itemText(i);
            comboData << separators->itemData(i).toString();
        }
        // Clearing `combo` on a wrong default index or style makes the list comparison below fail,
        // folding those two checks into one.
        if (separators && (separators->currentIndex() != 0 || separators->styleSheet() != "background:#171717;"))
            combo.clear();
        name = d->findChild<QLineEdit *>()->text();
        for (QLabel *label : d->findChildren<QLabel *>()) {
            // By default the path label shows the application directory in native separators; an
            // empty `path` means it showed something else.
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
    // Checked after closing: the title label stays a child of the hidden dialog.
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

// Runs before any slot starts a run, so the store is still empty here.
void TestExportDialog::exportBeforeAnyRunKeepsTheDialogOpen()
{
    bool stillOpen = false;
    whileOpen([&](CustomDialog *d) {
        buttonWithText(d, "  导出到文件  ")->click();
        // Lets queued handlers run before visibility and the message are sampled.
        QCoreApplication::processEvents();
        stillOpen = d->isVisible();
    });
    QVERIFY(stillOpen);
    QCOMPARE(RunTestTools::messageText(), QStringLiteral("没有相关轨迹数据"));
    QCOMPARE(RunTestTools::messageKind(), QStringLiteral("信息"));
}

// The second opening puts the defaults back (comma, "Trace") so that later slots, such as the
// cancellation test, start from them.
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
                    // Takes whichever `QFileDialog` is visible among the top-level widgets and
                    // waits up to 5 s for it to appear.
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
        // Returning here leaves both results empty, so the comparisons below fail.
        if (!pathLabel)
            return;
        answerPicker(QString());
        buttonWithText(d, "  浏览...  ")->click();
        afterCancel = pathLabel->text();
        answerPicker(chosen.path());
        buttonWithText(d, "  浏览...  ")->click();
        afterChoice = pathLabel->text();
        // Restores the default directory for later openings of the dialog.
        pathLabel->setText(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    });
    QCOMPARE(afterCancel, QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    QCOMPARE(afterChoice, chosen.path());
}

// Each of the nine characters `/\:*?"<>|` becomes an underscore and NUL is dropped, while
// everything else, tabs and CJK text included, is kept; e.g. "SN123_a/b:c" → "SN123_a_b_c", and
// empty stays empty.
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

// `baseName` is "SN123_" followed by the sanitized name; an empty name falls back to a fixed
// default base name instead. With `trailingSlash`, the message must still show the single-slash
// path that `QDir::filePath` builds.
void TestExportDialog::exportWritesEveryStoredReading_data()
{
    QTest::addColumn<int>("separatorIndex");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("trailingSlash");
    QTest::addColumn<QString>("baseName");
    QTest::newRow("tab, name with separators") << 2 << "\t" << "a/b:c" << false << "SN123_a_b_c";
    QTest::newRow("semicolon, directory ending in /") << 1 << ";" << "Trace" << true << "SN123_Trace";
    QTest::newRow("comma, empty name") << 0 << "," << "" << false << QStringLiteral("SN123_顺序对齐曲线数据");
}

void TestExportDialog::exportWritesEveryStoredReading()
{
    QFETCH(int, separatorIndex);
    QFETCH(QString, separator);
    QFETCH(QString, name);
    QFETCH(bool, trailingSlash);
    QFETCH(QString, baseName);

    // Only log lines added after this point are read back, so each data row sees just the readings
    // of its own run.
    const int from = m_sim->logLines().size();
    QVERIFY(runToItsEnd(m_window.get()));
    const QVector<Reading> served = servedReadings(*m_sim, from);
    QCOMPARE(served.size(), 15);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString message = exportWith(separatorIndex, name, out.path() + (trailingSlash ? "/" : ""));

    // Exactly one part must exist, named base, 14 digits, part number 1 and ".csv".
    const QStringList parts = QDir(out.path()).entryList(QDir::Files);
    QCOMPARE(parts.size(), 1);
    const QRegularExpression partName(QStringLiteral("^%1_\\d{14}_1\\.csv$").arg(QRegularExpression::escape(baseName)));
    QVERIFY2(partName.match(parts.first()).hasMatch(), qPrintable(parts.first()));
    const QString path = QDir(out.path()).filePath(parts.first());
    QCOMPARE(message, QStringLiteral("导出成功%1").arg(path));
    QCOMPARE(messageKind(), QStringLiteral("信息"));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5 + 1 + 5);
    QCOMPARE(lines.at(0), QStringLiteral("地址%1%2").arg(separator, instrumentResource));
    QCOMPARE(lines.at(2), QStringLiteral("序列号：%1SN123").arg(separator));
    QCOMPARE(lines.at(3), QStringLiteral("开始时间%1%2").arg(separator, scanStartTime));
    // The column header ends with the separator (the trailing empty cell), while data rows have
    // exactly five cells: number, time and three values.
    QCOMPARE(lines.at(5), QStringList({"编号", "时间", "101(Vdc)", "102(Vdc)", "103(Vdc)", ""}).join(separator));
    // Every reading of the run, the first and the last included, in its curve's column.
    for (int row = 0; row < 5; ++row) {
        const QStringList cells = lines.at(6 + row).split(separator);
        QCOMPARE(cells.size(), 5);
        QCOMPARE(cells.at(0), QString::number(row + 1));
        for (int curve = 0; curve < 3; ++curve) {
            // Served readings arrive grouped by channel, with all five of 101 first, so row r of
            // curve c is reading `c*5 + r`. The time cell is compared with channel 101's reading
            // of that row.
            const Reading &r = served.at(curve * 5 + row);
            QCOMPARE(r.channel, 101 + curve);
            QCOMPARE(cells.at(2 + curve).toDouble(), r.value);
        }
        QCOMPARE(cells.at(1), QDateTime::fromMSecsSinceEpoch(served.at(row).ms).toString("yyyy-MM-dd hh:mm:ss"));
    }
}

void TestExportDialog::exportFailuresAreReported_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("unwritable directory") << "directory" << "CSV文件无法打开（可能被占用）";
    QTest::newRow("run without readings") << "noReadings" << "没有可以保存的数据";
    QTest::newRow("unreadable day file") << "dayFile" << "数据库读取失败，请检查数据文件";
    QTest::newRow("disk full") << "diskFull" << "导出失败";
}

// Each row sets up one failure, exports with commas and the name "Trace", then expects the given
// information message and no CSV left in the output directory.
void TestExportDialog::exportFailuresAreReported()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QString directory = out.path();
    const QString dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/SN123_Data");
    std::unique_ptr<StoreFullDisk> fullDisk;
    // The junk file is named like a day file of the store; it is removed at the end so later rows
    // and slots read a store without it.
    if (failure == QLatin1String("dayFile")) {
        QVERIFY(runToItsEnd(m_window.get()));
        // A day file of the store that is not a database.
        QFile broken(dataDir + QStringLiteral("/20200101.db"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QVERIFY(broken.write(QByteArray(8192, 'x')) == 8192);
    } else if (failure == QLatin1String("diskFull")) {
        QVERIFY(runToItsEnd(m_window.get()));
        // More rows than the 64 KiB the directory can take.
        CurveDataDB *store = CurveDataDB::instance(QStringLiteral("SN123_Data"));
        QVector<QPointF> points;
        const qint64 first = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        for (int i = 0; i < 20000; ++i)
            points.append(QPointF(double(first + i), double(i)));
        store->insertBatch(store->curveMap().firstKey(), points);
        store->flushPendingData();
        fullDisk = std::make_unique<StoreFullDisk>(out.path(), 64);
        // The test is skipped unless a tmpfs could be mounted, since only that gives a file system
        // small enough to fill.
        if (fullDisk->method() != QLatin1String("tmpfs"))
            QSKIP("no small file system to fill here");
    } else if (failure == QLatin1String("directory")) {
        QVERIFY(runToItsEnd(m_window.get()));
        // A file where the directory should be: no part can be created, whoever runs the test.
        QFile blocker(out.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // A directory under a regular file cannot be created regardless of permissions, so even a
        // privileged user gets the open failure.
        directory = out.filePath(QStringLiteral("file/sub"));
    } else {
        // Curves registered, but the instrument waits for a bus trigger that never comes.
        m_sim->control(QStringLiteral("TRIG:SOUR BUS"));
        startButton(m_window.get())->click();
        QVERIFY(QTest::qWaitFor([] { return acquisitionRunning.load(); }, 20000));
        // The second click stops the run before any reading is stored; the trigger source is then
        // put back to the timer so later runs produce readings again.
        startButton(m_window.get())->click();
        QVERIFY(QTest::qWaitFor([] { return !acquisitionRunning; }, 20000));
        m_sim->control(QStringLiteral("TRIG:SOUR TIM"));
    }
    QCOMPARE(exportWith(0, QStringLiteral("Trace"), directory), message);
    QCOMPARE(messageKind(), QStringLiteral("信息"));
    // No CSV may remain, whether none was created or a partial one was removed.
    QCOMPARE(QDir(out.path()).entryList({QStringLiteral("*.csv")}, QDir::Files).size(), 0);
    QFile::remove(dataDir + QStringLiteral("/20200101.db"));
}

void TestExportDialog::closingTheWindowCancelsARunningExport()
{
    QVERIFY(runToItsEnd(m_window.get()));
    // Enough stored readings that the export is still writing when the window goes.
    CurveDataDB *store = CurveDataDB::instance(QStringLiteral("SN123_Data"));
    // Needs a curve from the run just made; the 500000 points go on the first curve's id.
    QVERIFY(store && !store->curveMap().isEmpty());
    const int id = store->curveMap().firstKey();
    QVector<QPointF> points;
    const qint64 first = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    for (int i = 0; i < 500000; ++i)
        points.append(QPointF(double(first + i), double(i)));
    store->insertBatch(id, points);
    store->flushPendingData();

    QTemporaryDir out;
    QVERIFY(out.isValid());
    bool started = false;
    whileOpen([&](CustomDialog *d) {
        for (QLabel *label : d->findChildren<QLabel *>()) {
            if (label->text().startsWith(QLatin1Char('/')))
                label->setText(out.path());
        }
        buttonWithText(d, "  导出到文件  ")->click();
        started = !d->isVisible();
    });
    QVERIFY(started);
    // The part file's appearance shows that the export has started writing.
    QVERIFY(QTest::qWaitFor([&] { return !QDir(out.path()).entryList({"*.csv"}, QDir::Files).isEmpty(); }, 10000));
    m_window.reset();
    // The window waited for its export, which removed its part as cancelled.
    QCOMPARE(QDir(out.path()).entryList({"*.csv"}, QDir::Files), QStringList());
}

// Qt runs the slots in the order they are declared, which the shared window and store state depend
// on.
QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
