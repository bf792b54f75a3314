// The mouse wheel over combo boxes and spin boxes where it is real: a private
// Xvfb display through the xcb platform, the wheel turned with xdotool. Only
// a spontaneous wheel travels on to the view around a widget that leaves it.

#include "display/widgets/customcombobox.h"
#include "display/widgets/wheelfocusguard.h"
#include "support/programstylesheet.h"
#include "support/xvfbdisplay.h"
#include "support/xvfbtestmain.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

constexpr int kRows = 60;

// What an editor shows: its item or its text.
QString valueOf(QWidget *editor)
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return QString::number(combo->currentIndex());
    return qobject_cast<QAbstractSpinBox *>(editor)->text();
}

QWidget *makeEditor(const QString &kind)
{
    if (kind == QLatin1String("combo") || kind == QLatin1String("tree combo")) {
        // The channel tree's combos take no focus at all.
        QComboBox *combo = kind == QLatin1String("combo") ? new QComboBox : new CustomComboBox;
        combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        combo->setCurrentIndex(2);
        if (kind == QLatin1String("tree combo"))
            combo->setFocusPolicy(Qt::NoFocus);
        return combo;
    }
    if (kind == QLatin1String("spin")) {
        auto *spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        return spin;
    }
    auto *spin = new QDoubleSpinBox;
    spin->setRange(-10.0, 10.0);
    spin->setValue(1.5);
    return spin;
}

} // namespace

class TestWheelFocusGuardX11 : public QObject
{
    Q_OBJECT

public:
    explicit TestWheelFocusGuardX11(const XvfbDisplay *x)
        : m_x(x)
    {
    }

private slots:
    void initTestCase();
    void cleanup();
    void unfocusedScrollsTheView_data();
    void unfocusedScrollsTheView();
    void focusedTakesTheWheel_data();
    void focusedTakesTheWheel();
    void popupKeepsItsValues();

private:
    void editorRows();
    // A window with a view of kRows editors of one kind; the editors in order.
    QList<QWidget *> buildView(const QString &view, const QString &kind);
    // Where the pointer sits over an editor; kept while the view scrolls.
    static QPoint pointOver(QWidget *editor);
    bool wheel(QPoint at, int button);
    QStringList values() const;

    const XvfbDisplay *m_x;
    QWidget *m_window = nullptr;
    QAbstractScrollArea *m_view = nullptr;
    QLineEdit *m_elsewhere = nullptr;
    QList<QWidget *> m_editors;
};

void TestWheelFocusGuardX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(applyProgramStyleSheet());
    // As the program does, before any widget exists.
    WheelFocusGuard::install(qApp);
}

void TestWheelFocusGuardX11::cleanup()
{
    delete m_window;
    m_window = nullptr;
    m_view = nullptr;
    m_elsewhere = nullptr;
    m_editors.clear();
}

QList<QWidget *> TestWheelFocusGuardX11::buildView(const QString &view, const QString &kind)
{
    m_window = new QWidget;
    m_window->setGeometry(0, 0, 500, 400);
    auto *layout = new QVBoxLayout(m_window);
    QList<QWidget *> editors;
    if (view == QLatin1String("tree")) {
        // As the channel tree holds its row widgets.
        auto *tree = new QTreeWidget;
        tree->setColumnCount(2);
        for (int i = 0; i < kRows; ++i) {
            auto *row = new QTreeWidgetItem(tree, {QString::number(i)});
            editors << makeEditor(kind);
            tree->setItemWidget(row, 1, editors.last());
        }
        m_view = tree;
    } else if (view == QLatin1String("table")) {
        // As a graph window's channel table.
        auto *table = new QTableWidget(kRows, 2);
        for (int i = 0; i < kRows; ++i) {
            editors << makeEditor(kind);
            table->setCellWidget(i, 1, editors.last());
        }
        m_view = table;
    } else {
        // As the data-logging page in its scroll area.
        auto *area = new QScrollArea;
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        for (int i = 0; i < kRows; ++i) {
            editors << makeEditor(kind);
            column->addWidget(editors.last());
        }
        area->setWidgetResizable(true);
        area->setWidget(page);
        m_view = area;
    }
    layout->addWidget(m_view);
    m_elsewhere = new QLineEdit;
    layout->addWidget(m_elsewhere);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        return {};
    m_window->activateWindow();
    if (!QTest::qWaitForWindowActive(m_window))
        return {};
    return editors;
}

QPoint TestWheelFocusGuardX11::pointOver(QWidget *editor)
{
    return editor->mapToGlobal(QPoint(editor->width() / 4, editor->height() / 2));
}

bool TestWheelFocusGuardX11::wheel(QPoint at, int button)
{
    return m_x->runClient(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QString::number(button)})
        == 0;
}

QStringList TestWheelFocusGuardX11::values() const
{
    QStringList out;
    for (QWidget *editor : m_editors)
        out << valueOf(editor);
    return out;
}

void TestWheelFocusGuardX11::editorRows()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("kind");
    for (const char *view : {"tree", "table", "page"}) {
        for (const char *kind : {"combo", "tree combo", "spin", "double spin"})
            QTest::addRow("%s, %s", view, kind) << QString::fromLatin1(view) << QString::fromLatin1(kind);
    }
}

void TestWheelFocusGuardX11::unfocusedScrollsTheView_data()
{
    editorRows();
}

// Each notch scrolls the view, whichever editor comes under the pointer, and
// no editor changes or takes the focus.
void TestWheelFocusGuardX11::unfocusedScrollsTheView()
{
    QFETCH(QString, view);
    QFETCH(QString, kind);
    m_editors = buildView(view, kind);
    QVERIFY(!m_editors.isEmpty());
    // The window's first focus may land on an editor (an item view hands its
    // focus to the current row's widget); the user's is elsewhere.
    m_elsewhere->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(m_elsewhere->hasFocus());
    const QStringList before = values();
    QScrollBar *bar = m_view->verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    const QPoint at = pointOver(m_editors.at(2));
    QVERIFY(wheel(at, 5));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 5000);
    const int down = bar->value();
    QVERIFY(wheel(at, 5));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > down, 5000);
    QVERIFY(wheel(at, 4));
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), down, 5000);

    QCOMPARE(values(), before);
    // The wheel gives no editor the focus. (An item view gives it to the
    // widget under a passing pointer itself; those editors still let the
    // wheel scroll, as the rows above show.)
    if (view == QLatin1String("page"))
        QVERIFY(m_elsewhere->hasFocus());
}

void TestWheelFocusGuardX11::focusedTakesTheWheel_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("kind");
    for (const char *view : {"tree", "table", "page"}) {
        for (const char *kind : {"combo", "spin", "double spin"})
            QTest::addRow("%s, %s", view, kind) << QString::fromLatin1(view) << QString::fromLatin1(kind);
    }
}

// Clicked or tabbed into, the editor takes the wheel and the view stays.
void TestWheelFocusGuardX11::focusedTakesTheWheel()
{
    QFETCH(QString, view);
    QFETCH(QString, kind);
    m_editors = buildView(view, kind);
    QVERIFY(!m_editors.isEmpty());
    QWidget *editor = m_editors.at(2);
    editor->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(editor->hasFocus());
    const QString before = valueOf(editor);

    const QPoint at = pointOver(editor);
    QVERIFY(wheel(at, 4));
    QTRY_VERIFY_WITH_TIMEOUT(valueOf(editor) != before, 5000);
    QCOMPARE(m_view->verticalScrollBar()->value(), 0);
    const QString once = valueOf(editor);
    QVERIFY(wheel(at, 5));
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(editor), before, 5000);
    QVERIFY(once != before);
    QCOMPARE(m_view->verticalScrollBar()->value(), 0);
}

// A popup (the advanced settings) has nothing to scroll: its editors keep
// their values, and a later click shows that the wheel was handled by then.
void TestWheelFocusGuardX11::popupKeepsItsValues()
{
    m_window = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    m_window->setGeometry(100, 100, 300, 200);
    auto *layout = new QVBoxLayout(m_window);
    for (const char *kind : {"combo", "spin", "double spin"}) {
        m_editors << makeEditor(QString::fromLatin1(kind));
        layout->addWidget(m_editors.last());
    }
    auto *marker = new QPushButton(QStringLiteral("marker"));
    layout->addWidget(marker);
    QSignalSpy clicked(marker, &QPushButton::clicked);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    const QStringList before = values();

    for (QWidget *editor : qAsConst(m_editors)) {
        const QPoint at = pointOver(editor);
        QVERIFY(wheel(at, 4));
        QVERIFY(wheel(at, 5));
        QVERIFY(wheel(at, 5));
    }
    const QPoint at = marker->mapToGlobal(marker->rect().center());
    QCOMPARE(m_x->runClient(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                         QString::number(at.y()), QStringLiteral("click"),
                                                         QStringLiteral("1")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 5000);
    QCOMPARE(values(), before);
}

int main(int argc, char *argv[])
{
    return runTestOnXvfb<TestWheelFocusGuardX11>(argc, argv);
}

#include "tst_wheelfocusguardx11.moc"
