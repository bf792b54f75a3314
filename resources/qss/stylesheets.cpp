/*
 * Loads the shared widget style sheets from the compiled-in resources. Each accessor reads its
 * file on its first call and returns that same text afterwards. A file that cannot be read is
 * logged and yields an empty sheet, which stays cached, so it is not retried.
 */
#include "resources/qss/stylesheets.h"

#include <QDebug>
#include <QFile>

// Outside any namespace, as Q_INIT_RESOURCE requires. Calling it keeps the
// linker from dropping the resource object out of this static library.
static void initSheetResources()
{
    Q_INIT_RESOURCE(sheets);
}

namespace {

QString loadSheet(const char *name)
{
    // A function-local static, so the resources are registered exactly once, before the first file
    // is opened, whichever accessor runs first.
    static const bool resourcesReady = (initSheetResources(), true);
    Q_UNUSED(resourcesReady)
    QFile file(QStringLiteral(":/qss/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "样式表无法读取:" << file.fileName() << file.errorString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString StyleSheets::tabWidget()
{
    // Loaded on the first call only; later calls return the cached text.
    static const QString sheet = loadSheet("tabwidget.qss");
    return sheet;
}

QString StyleSheets::tabWidget1()
{
    static const QString sheet = loadSheet("tabwidget1.qss");
    return sheet;
}

QString StyleSheets::treeWidget()
{
    static const QString sheet = loadSheet("treewidget.qss");
    return sheet;
}

QString StyleSheets::pushButton()
{
    static const QString sheet = loadSheet("pushbutton.qss");
    return sheet;
}

QString StyleSheets::mdiSubWindow()
{
    static const QString sheet = loadSheet("mdisubwindow.qss");
    return sheet;
}
