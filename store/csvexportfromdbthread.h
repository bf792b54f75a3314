#pragma once

#include "store/exportresult.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <vector>

class CurveDataCursor;
class CurveDataDB;
class QFile;

// Writes the stored samples of the chosen curves over [startMs, endMs] to CSV part
// files on a thread of its own. Row k holds the k-th sample of every curve (curves are
// lined up by position, not by time); parts hold at most 1,000,000 data rows each.
// Every outcome but success deletes the parts written.
class CsvExportFromDBThread : public QThread
{
    Q_OBJECT
public:
    CsvExportFromDBThread(CurveDataDB *store, const QList<int> &curveIds, const QString &csvPath,
                          const QString &separator, const QMap<QString, QString> &headerValues, qint64 startMs,
                          qint64 endMs, QObject *parent = nullptr);
    // Stops a running export and waits for its thread.
    ~CsvExportFromDBThread() override;

    void startExport();
    void stopExport();
    bool isExporting() const;

    // "<dir>/<base>_<yyyyMMddhhmmss>_<n>.<suffix>", absolute, stamped at the call.
    static QString csvPartPath(const QString &basePath, int n);
    static QString dayKeyOfFile(const QString &path);
    // The ids of the map, ascending, that were asked for.
    QList<int> filterSelectedCurves(const QMap<int, QString> &curves) const;

signals:
    void exportProgress(qlonglong processed, qlonglong total);
    void exportFinished(ExportResult result, QStringList files);

protected:
    void run() override;

private:
    using Cursors = std::vector<std::unique_ptr<CurveDataCursor>>;
    class LocalTimeText;

    ExportResult exportRows(Cursors &cursors, QFile &file, QStringList &files);
    ExportResult openCsvPart(int n, QFile &file, QStringList &files);
    bool writeCsvRow(QByteArray &out, qint64 rowNumber, const Cursors &cursors, LocalTimeText &times);
    bool writeOut(QFile &file, QByteArray &buffer);
    bool closePart(QFile &file);
    bool stopRequestedNow() const;

    CurveDataDB *store;  // not owned
    QList<int> curveIds;
    QString csvPath;
    QString separator;
    QMap<QString, QString> headerValues;
    qint64 startMs;
    qint64 endMs;
    mutable QMutex mutex;
    bool stopRequested = false;
    bool running = false;

    // Set up by run() on the export thread.
    QMap<int, QString> m_names;  // the exported curves, from one copy of the store's map
    QByteArray m_separator;      // UTF-8
    bool m_checkDataFields = false;
};
