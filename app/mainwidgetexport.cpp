// MainWidget: the CSV export dialog and the export of the stored run.

#include "app/mainwidget.h"

#include "app/rundatadirectory.h"
#include "display/widgets/customcombobox.h"
#include "display/widgets/customdialog.h"
#include "display/widgets/custommessagedialog.h"
#include "display/widgets/loadingview.h"
#include "instrument/sharedstate.h"
#include "store/csvexportfromdbthread.h"
#include "store/curvedatadb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QtDebug>

#include <limits>

namespace {

// Builds the CSV export dialog on first use and turns the user's choices into a background export
// of every curve in the store. The Export button's slot builds the dialog once and runs it
// modally. The dialog's own Export button takes the separator, directory and file name, builds the
// target path and a header map from the instrument's identification, and starts a
// CsvExportFromDBThread under the loading view. The thread's finish comes back through a queued
// signal to onExportFinished, which stops the spinner, shows the result and schedules the thread's
// deletion; stopExportThread deletes a thread that is still tracked, right away.
constexpr int kMessageMs = 3000;
const char kLabelStyle[] = "background-color:#444444;";

// The label is owned by parent, so it is deleted with the dialog or group box it sits in.
QLabel *styledLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QLatin1String(kLabelStyle));
    return label;
}

} // namespace

// Forwards to sanitizeFileComponent; it is applied to the serial-and-name part only, so the
// directory's separators are kept.
QString MainWidget::sanitizeFileName(const QString &name) const
{
    return sanitizeFileComponent(name);
}

// The dialog is kept in m_exportDialog after the first build, so later clicks reopen the same one
// with the last separator, name and path still set.
void MainWidget::recvExportButtonSlot()
{
    if (!m_exportDialog)
        buildExportDialog();
    m_exportDialog->exec();
}

void MainWidget::buildExportDialog()
{
    m_exportDialog = new CustomDialog(tr("将数据导出到CSV"), this);

    auto *separatorRow = new QHBoxLayout;
    separatorRow->addWidget(styledLabel(tr("列分隔符:"), m_exportDialog));
    m_separatorCombo = new CustomComboBox(m_exportDialog);
    // Order matters: recvExportFileButtonSlot maps index 0, 1 and 2 to comma, semicolon and tab,
    // so reordering or inserting items changes the separator written.
    m_separatorCombo->addItem(tr("逗号(,)"), QStringLiteral(","));
    m_separatorCombo->addItem(tr("分号(;)"), QStringLiteral(";"));
    m_separatorCombo->addItem(tr("制表符(\\t)"), QStringLiteral("\t"));
    m_separatorCombo->setCurrentIndex(0);
    m_separatorCombo->setStyleSheet(QStringLiteral("background:#171717;"));
    separatorRow->addWidget(m_separatorCombo);
    separatorRow->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_exportDialog->addContentLayout(separatorRow);

    auto *details = new QGroupBox(tr("详情"), m_exportDialog);
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->addWidget(styledLabel(tr("导出文件详细信息:"), details));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(styledLabel(tr("文件名:"), details));
    // If the user clears this field, the export uses a translated fallback name instead.
    m_fileNameEdit = new QLineEdit(QStringLiteral("Trace"), details);
    nameRow->addWidget(m_fileNameEdit);
    detailsLayout->addLayout(nameRow);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(styledLabel(tr("导出路径:"), details));
    // Starts at the application directory; the browse button replaces it only when a directory is
    // picked.
    m_exportPathLabel = styledLabel(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()), details);
    pathRow->addWidget(m_exportPathLabel, 1);
    auto *browseButton = new QPushButton(tr("  浏览...  "), details);
    pathRow->addWidget(browseButton);
    detailsLayout->addLayout(pathRow);
    m_exportDialog->addContentWidget(details);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    auto *exportFileButton = new QPushButton(tr("  导出到文件  "), m_exportDialog);
    auto *closeButton = new QPushButton(tr("  关闭  "), m_exportDialog);
    buttonRow->addWidget(exportFileButton);
    buttonRow->addWidget(closeButton);
    m_exportDialog->addContentLayout(buttonRow);

    connect(browseButton, &QPushButton::clicked, this, &MainWidget::recvBrowseButtonSlot);
    connect(exportFileButton, &QPushButton::clicked, this, &MainWidget::recvExportFileButtonSlot);
    connect(closeButton, &QPushButton::clicked, m_exportDialog, &CustomDialog::onCloseClicked);
}

void MainWidget::recvBrowseButtonSlot()
{
    // A cancelled picker returns an empty string, which leaves the previous path in the label.
    const QString directory = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select Directory"), QString(),
                                                                QFileDialog::ShowDirsOnly);
    if (!directory.isEmpty())
        m_exportPathLabel->setText(directory);
}

void MainWidget::recvExportFileButtonSlot()
{
    // No store yet is handled like a store with no curves: a message, and no thread is started.
    const QMap<int, QString> curves = m_curveStore ? m_curveStore->curveMap() : QMap<int, QString>();
    if (curves.isEmpty()) {
        m_messageDialog->showMessage(tr("没有相关轨迹数据"), CustomMessageDialog::MessageInfo, kMessageMs);
        return;
    }
    // The loading view is created on first need and shared with the start of a run.
    if (!m_busyView)
        m_busyView = new LoadingView(LoadingView::SpinnerMode, this);
    m_exportDialog->close();
    m_busyView->showLoading();

    // By position: the items' texts are for people, their data is not trusted.
    const int index = m_separatorCombo->currentIndex();
    // Example: index 1 gives ";", index 2 gives a tab, and 0 or any other value, such as -1 with
    // no current item, gives ",".
    const QString separator = index == 1 ? QStringLiteral(";") : index == 2 ? QStringLiteral("\t") : QStringLiteral(",");
    QString directory = m_exportPathLabel->text();
    // Example: "D:\out" becomes "D:\out\", so the join below gives "D:\out\name.csv"; an empty
    // directory stays empty and the path is relative.
    if (!directory.isEmpty() && !directory.endsWith(QDir::separator()))
        directory += QDir::separator();
    const QString name = m_fileNameEdit->text().isEmpty() ? tr("顺序对齐曲线数据") : m_fileNameEdit->text();
    // Example: an identification whose field 2 is "A12" and the name "Trace" give "A12_Trace",
    // sanitized before ".csv" is added.
    const QString fileName = sanitizeFileName(QStringLiteral("%1_%2").arg(idnField(instrumentIdn, 2), name));
    const QString basePath = QStringLiteral("%1%2.csv").arg(directory, fileName);

    QMap<QString, QString> header;
    header.insert(QStringLiteral("address"), instrumentResource);
    header.insert(QStringLiteral("instrumentModel"), idnField(instrumentIdn, 1));
    header.insert(QStringLiteral("instrumentNum"), idnField(instrumentIdn, 2));
    header.insert(QStringLiteral("instrumentVer"), idnField(instrumentIdn, 3));
    header.insert(QStringLiteral("startTime"), scanStartTime);
    header.insert(QStringLiteral("endTime"), scanStopTime);

    // The store holds the last run only, and its readings carry the instrument's
    // clock: the whole store is the run, whatever the computer's start and stop
    // times (whole seconds) say.
    auto *thread = new CsvExportFromDBThread(m_curveStore, curves.keys(), basePath, separator, header,
                                             std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    // Only the latest thread is tracked; a finish from an older one does not clear it (see
    // onExportFinished).
    m_exportThread = thread;
    // Queued, so the handler runs on the GUI thread; the captured pointer tells the handler which
    // thread finished.
    connect(
        thread, &CsvExportFromDBThread::exportFinished, this,
        [this, thread](ExportResult result, const QStringList &files) { onExportFinished(thread, result, files); },
        Qt::QueuedConnection);
    thread->startExport();
}

void MainWidget::onExportFinished(CsvExportFromDBThread *thread, ExportResult result, const QStringList &files)
{
    m_busyView->stopLoading();
    QString message;
    switch (result) {
    case ExportSuccess:
        message = tr("导出成功%1").arg(files.join(QStringLiteral("; ")));
        break;
    case ExportFileError:
        message = tr("CSV文件无法打开（可能被占用）");
        break;
    case ExportNoData:
        message = tr("没有可以保存的数据");
        break;
    case ExportDbError:
        message = tr("数据库读取失败，请检查数据文件");
        break;
    case ExportCancelled:
        message = tr("导出已取消");
        break;
    case ExportWriteError:
        message = tr("导出失败");
        break;
    }
    // The message is empty only for a result that no case handles; that result is logged instead
    // of shown.
    if (!message.isEmpty())
        m_messageDialog->showMessage(message, CustomMessageDialog::MessageInfo, kMessageMs);
    else
        qWarning() << "未知的导出结果:" << int(result);
    if (thread->isExporting())
        thread->stopExport();
    if (m_exportThread == thread)
        m_exportThread = nullptr;
    // Deferred to the event loop, so the thread object outlives this handler.
    thread->deleteLater();
}

// Deletes synchronously, unlike the deferred deletion in onExportFinished.
void MainWidget::stopExportThread()
{
    if (!m_exportThread)
        return;
    // Its destructor asks it to stop and waits; a cancelled export removes its parts.
    delete m_exportThread;
    m_exportThread = nullptr;
}
