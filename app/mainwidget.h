#ifndef MAINWIDGET_H
#define MAINWIDGET_H

#include "store/exportresult.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>

class CommFunc;
class CsvExportFromDBThread;
class CurveDataDB;
class CustomComboBox;
class CustomDialog;
class CustomMessageDialog;
class InputReaderThread;
class LoadingView;
class QLabel;
class QLineEdit;
class QShowEvent;
class QThread;
class QVBoxLayout;
class ReadData;
class WindowLockManager;

// The program's one top-level window, embedded by the parent application.
// It connects to the instrument at construction; when that fails it shows
// only the reconnect view and completes itself at the first reconnection.
class MainWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MainWidget(QWidget *parent = nullptr);
    ~MainWidget() override;

    // One file-name component out of any text: slash, backslash, : * ? " < > | become "_", NUL goes.
    QString sanitizeFileName(const QString &name) const;

public slots:
    // Invoked by name, queued, from the reconnect worker.
    void stopLoadingView();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void handleInput(QString input);
    void replyToParent(QString message);
    void recvUseInstSlot();
    void recvLoadBtnSlot();

    // Export of the stored run to CSV.
    void recvExportButtonSlot();
    void recvBrowseButtonSlot();
    void recvExportFileButtonSlot();

private:
    void initSingletons();
    void connectInstrument();
    void buildUi();
    void setupLockManager();
    void connectSignals();
    void syncFromInstrument();
    void showReconnectView();

    // Construction steps that need a connected instrument, before and after
    // the settings are read back; run once.
    void buildWindow();
    void finishWindow();
    void startInputReader();
    void startAcquisition();
    void stopThread(QThread *thread);

    // Runs work on the GUI thread and returns once it has been done there.
    void runOnGuiThread(const std::function<void()> &work);

    QVBoxLayout *m_mainLayout = nullptr;
    WindowLockManager *m_lockManager = nullptr;
    InputReaderThread *m_inputReader = nullptr;
    CommFunc *m_commFunc = nullptr;
    CustomMessageDialog *m_messageDialog = nullptr;
    LoadingView *m_busyView = nullptr;
    LoadingView *m_reconnectView = nullptr;
    ReadData *m_readData = nullptr;

    QThread *m_reconnectWorker = nullptr;
    bool m_built = false;
    // The acquisition thread was asked to start while its last run was ending.
    bool m_restartAcquisition = false;
    std::atomic<bool> m_closing{false};

    // Runs and their export.
    void buildExportDialog();
    void onExportFinished(CsvExportFromDBThread *thread, ExportResult result, const QStringList &files);
    void stopExportThread();

    CurveDataDB *m_curveStore = nullptr;
    CustomDialog *m_exportDialog = nullptr;
    CustomComboBox *m_separatorCombo = nullptr;
    QLabel *m_exportPathLabel = nullptr;
    QLineEdit *m_fileNameEdit = nullptr;
    CsvExportFromDBThread *m_exportThread = nullptr;
};

#endif // MAINWIDGET_H
