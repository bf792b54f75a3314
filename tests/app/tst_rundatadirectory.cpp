// The run's data directory: its name from the instrument's identity, and the
// wipe at a run start, which must never reach files that are not the store's.

#include "app/rundatadirectory.h"
#include "instrument/sharedstate.h"
#include "store/connectionpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates or truncates the file and is true only when every byte of `content` is written.
bool touch(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList namesIn(const QString &path)
{
    // Hidden and system entries are listed too, so ".hidden" is counted; sorting makes the
    // comparison independent of directory order, and a missing directory gives an empty list.
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

} // namespace

class TestRunDataDirectory : public QObject
{
    Q_OBJECT

private slots:
    void directoryName_data();
    void directoryName();
    void identityFields_data();
    void identityFields();
    void pathLiesBesideTheProgram();
    void removesOnlyTheStoresFiles();
    void leavesASymlinkedDirectoryAlone();
    void keepsFilesTheStoreHasOpen();
    void missingDirectoryIsNoFailure();
    void clearsTheDirectoryOfTheCurrentInstrument();
};

void TestRunDataDirectory::directoryName_data()
{
    QTest::addColumn<QString>("idn");
    QTest::addColumn<QString>("name");
    // The name is the identity's serial field followed by "_Data".
    QTest::newRow("plain") << "LGX,LGX6085E,SN123,1.0.0" << "SN123_Data";
    // Every instrument of a maker whose name has a blank must not share one directory.
    QTest::newRow("maker with a blank") << "Acme Labs,LGX6085E,FS0001,9.9" << "FS0001_Data";
    // Fields are trimmed at their ends, but a blank inside the serial stays.
    QTest::newRow("blanks around fields") << " LGX , LGX6085E , SN 7 , 1.0" << "SN 7_Data";
    // Each '/' becomes '_' while the dots stay, so the result is one path component and cannot
    // climb out.
    QTest::newRow("climbs out, comma-separated") << "LGX,LGX6085E,../../x/y,1.0" << ".._.._x_y_Data";
    // Without commas, blanks separate the fields and the third one is the serial.
    QTest::newRow("blank-separated") << "LGX LGX6085E SN123 1.0.0" << "SN123_Data";
    QTest::newRow("climbs out") << "LGX LGX6085E ../../x/y 1.0" << ".._.._x_y_Data";
    QTest::newRow("nine characters") << QStringLiteral("LGX M a/b\\c:d*e?f\"g<h>i|j 1") << "a_b_c_d_e_f_g_h_i_j_Data";
    // A NUL is removed, not replaced: "S", NUL, "N" gives "SN".
    QTest::newRow("NUL dropped") << QStringLiteral("LGX M S%1N 1").arg(QChar(0)) << "SN_Data";
    QTest::newRow("dots and blanks kept") << "LGX M .. 1" << ".._Data";
    QTest::newRow("Chinese kept") << QStringLiteral("LGX M 序列号1 1") << QStringLiteral("序列号1_Data");
    // A missing serial leaves the bare suffix.
    QTest::newRow("no serial") << "LGX LGX6085E" << "_Data";
    QTest::newRow("no serial, comma-separated") << "LGX,LGX6085E" << "_Data";
    QTest::newRow("empty identity") << "" << "_Data";
}

void TestRunDataDirectory::directoryName()
{
    QFETCH(QString, idn);
    QFETCH(QString, name);
    QCOMPARE(dataDirectoryName(idn), name);
}

void TestRunDataDirectory::identityFields_data()
{
    QTest::addColumn<QString>("idn");
    QTest::addColumn<QStringList>("fields"); // maker, model, serial, firmware
    QTest::newRow("plain") << "LGX,LGX6085E,MY58001234,2.1.0" << QStringList{"LGX", "LGX6085E", "MY58001234", "2.1.0"};
    QTest::newRow("maker with blanks")
        << "Acme Test Labs,LGX6085E,FS0001,9.9" << QStringList{"Acme Test Labs", "LGX6085E", "FS0001", "9.9"};
    // The tab and the trailing newline are trimmed like blanks.
    QTest::newRow("blanks around fields, line end")
        << " LGX ,LGX6085E , FS 2,\t1.0\n" << QStringList{"LGX", "LGX6085E", "FS 2", "1.0"};
    // Missing fields come back empty rather than failing.
    QTest::newRow("fewer fields") << "LGX,LGX6085E" << QStringList{"LGX", "LGX6085E", "", ""};
    QTest::newRow("blank-separated") << "LGX LGX6085E SN1 1.0" << QStringList{"LGX", "LGX6085E", "SN1", "1.0"};
}

// The export's file names and header take the same fields.
void TestRunDataDirectory::identityFields()
{
    QFETCH(QString, idn);
    QFETCH(QStringList, fields);
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(idnField(idn, i), fields.at(i));
}

void TestRunDataDirectory::pathLiesBesideTheProgram()
{
    // The parent of the path is the program's own directory, and the climbing serial stays a
    // single file name within it.
    const QString path = dataDirectoryPath(dataDirectoryName(QStringLiteral("LGX M ../../x/y 1")));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral(".._.._x_y_Data"));
}

void TestRunDataDirectory::removesOnlyTheStoresFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only names of exactly eight digits plus a lowercase ".db" belong to the store, along with
    // their -wal, -shm and -journal companions.
    const QStringList storeFiles{"20240105.db", "20240105.db-wal", "20240105.db-shm", "20240106.db",
                                 "20240107.db-journal"};
    // Near misses stay: seven or nine digits, a prefix, a suffix, upper case, or no extension.
    const QStringList userFiles{"notes.txt",        "2024010.db",      "202401055.db", "20240105.db.bak",
                                "abcdefgh.db",      "20240105.DB",     "x20240105.db", "20240105.db-wal.old",
                                ".hidden",          "20240105"};
    for (const QString &name : storeFiles + userFiles)
        QVERIFY(touch(dir.filePath(name)));
    // A directory named like a day file, and day files one level down, are not the store's.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("20240108.db")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    QVERIFY(touch(dir.filePath(QStringLiteral("sub/20240105.db"))));

    QVERIFY(clearDataDirectory(dir.path()));

    // The directory named like a day file and the subdirectory both stay, and the clearing does
    // not recurse.
    QStringList expected = userFiles + QStringList{"20240108.db", "sub"};
    expected.sort();
    QCOMPARE(namesIn(dir.path()), expected);
    QCOMPARE(namesIn(dir.filePath(QStringLiteral("sub"))), QStringList{"20240105.db"});
}

void TestRunDataDirectory::leavesASymlinkedDirectoryAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(touch(target + QStringLiteral("/sentinel")));
    QVERIFY(touch(target + QStringLiteral("/20240105.db")));
    const QString link = dir.filePath(QStringLiteral("SN_Data"));
    // A symbolic link to a directory: clearing through it must leave the target's day file
    // untouched.
    QVERIFY(QFile::link(target, link));

    QVERIFY(clearDataDirectory(link));
    QCOMPARE(namesIn(target), (QStringList{"20240105.db", "sentinel"}));
}

void TestRunDataDirectory::keepsFilesTheStoreHasOpen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString open = dir.filePath(QStringLiteral("20240105.db"));
    const QString closed = dir.filePath(QStringLiteral("20240104.db"));
    QVERIFY(touch(closed));
    {
        // Holding the connection keeps the file open in the pool, so the clearing skips it while
        // it removes the closed day file.
        auto db = ConnectionPool::instance()->getConnection(open);
        QVERIFY(db && db->isOpen());
        QVERIFY(ConnectionPool::instance()->isFileOpen(open));
        QVERIFY(clearDataDirectory(dir.path()));
        QVERIFY(QFileInfo::exists(open));
        QVERIFY(!QFileInfo::exists(closed));
    }
    // Once every connection is closed, the same file is removed by the next clearing.
    ConnectionPool::instance()->closeAllConnections();
    QVERIFY(clearDataDirectory(dir.path()));
    QVERIFY(!QFileInfo::exists(open));
}

void TestRunDataDirectory::missingDirectoryIsNoFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A missing directory counts as success.
    QVERIFY(clearDataDirectory(dir.filePath(QStringLiteral("absent"))));
    // A plain file where the directory would be is left alone.
    QVERIFY(touch(dir.filePath(QStringLiteral("file_Data"))));
    // A plain file at the directory's path also returns true and stays untouched.
    QVERIFY(clearDataDirectory(dir.filePath(QStringLiteral("file_Data"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("file_Data"))));
}

void TestRunDataDirectory::clearsTheDirectoryOfTheCurrentInstrument()
{
    // The argument-less clearing derives its directory from this shared identity: "RDD/TEST" gives
    // "RDD_TEST_Data" beside the program.
    instrumentIdn = QStringLiteral("LGX,LGX6085E,RDD/TEST,1.0");
    const QString path = dataDirectoryPath(QStringLiteral("RDD_TEST_Data"));
    QVERIFY(QDir().mkpath(path));
    QVERIFY(touch(path + QStringLiteral("/20240105.db")));
    QVERIFY(touch(path + QStringLiteral("/keep.txt")));
    QVERIFY(clearDataDirectory());
    QCOMPARE(namesIn(path), QStringList{"keep.txt"});
    // The directory lies beside the test binary, not in a temporary location, so it is removed
    // here.
    QVERIFY(QDir(path).removeRecursively());
}

// A GUI-less application object is still created, which applicationDirPath needs.
QTEST_GUILESS_MAIN(TestRunDataDirectory)
#include "tst_rundatadirectory.moc"
