/*
 * Frameless MDI child window: the constructor builds a central widget holding a title bar over a
 * padded content container, wires the bar's buttons to the maximise and tile slots and to close,
 * and installs the window as event filter on every widget in its tree so that a press anywhere
 * activates it. The mouse handlers drag the window by the bar and clamp it to the area; the two
 * slots switch between normal, maximised and tile using m_normalGeometry and m_isTile as shared
 * state, which showEvent also updates. paintEvent draws an opaque rounded body and a border whose
 * colour follows activation.
 */
#include "display/widgets/custommdisubwindow.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "display/widgets/customtitlebar.h"
#include "resources/qss/stylesheets.h"

namespace {

// How much of a dragged window stays reachable inside the area, and the
// size of the minimised tile.
constexpr int kKeepVisible = 35;
constexpr int kTileSize = 70;

// What the area shows around its windows: the first opaque window colour
// from the parent up.
QBrush areaBackground(const QWidget* window)
{
    // Starts at the parent, not the window itself; with no parent, or no opaque window brush up
    // the chain, the application palette's window brush is used.
    for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget()) {
        const QBrush brush = w->palette().brush(QPalette::Window);
        if (brush.style() != Qt::NoBrush && brush.isOpaque())
            return brush;
    }
    return QGuiApplication::palette().brush(QPalette::Window);
}

} // namespace

CustomMdiSubWindow::CustomMdiSubWindow(const QString& iconPath, QWidget* parent)
    : QMdiSubWindow(parent)
{
    // Keeps the flags already set and only adds the frameless hint.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Closing deletes the window, so the bar's close button ends its life.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(StyleSheets::mdiSubWindow());

    m_centralWidget = new QWidget(this);
    m_centralLayout = new QVBoxLayout(m_centralWidget);
    m_centralLayout->setContentsMargins(0, 0, 0, 0);
    m_centralLayout->setSpacing(0);

    m_titleBar = new CustomTitleBar(iconPath, m_centralWidget);
    // An empty title keeps the bar and the window title in step from the start.
    setTitle(QString());
    m_centralLayout->addWidget(m_titleBar);

    m_contentContainer = new QWidget(m_centralWidget);
    m_contentLayout = new QVBoxLayout(m_contentContainer);
    m_contentLayout->setContentsMargins(5, 5, 5, 5);
    m_contentLayout->setSpacing(5);
    m_centralLayout->addWidget(m_contentContainer, 1);

    setWidget(m_centralWidget);

    connect(m_titleBar, &CustomTitleBar::minimizeClicked, this, &CustomMdiSubWindow::onMinimizeToTitleBar);
    connect(m_titleBar, &CustomTitleBar::maximizeClicked, this, &CustomMdiSubWindow::onMaximizeClicked);
    connect(m_titleBar, &CustomTitleBar::closeClicked, this, &QWidget::close);

    // These two widgets are also reached by the recursive install below; installing the same
    // filter again on an object moves it rather than adding a second one.
    m_titleBar->installEventFilter(this);
    m_contentContainer->installEventFilter(this);
    installEventFilterRecursive(m_centralWidget);
}

// Qt drops the window's own connections itself, so `destroyed` still reaches
// whoever watches the window.
CustomMdiSubWindow::~CustomMdiSubWindow()
{
    // Takes the filter off every widget still in the central tree before the window goes away.
    if (m_centralWidget)
        removeEventFilterFromTree(m_centralWidget);
}

void CustomMdiSubWindow::setTitle(const QString& title)
{
    m_titleBar->setTitle(title);
    setWindowTitle(title);
}

void CustomMdiSubWindow::setContentWidget(QWidget* widget)
{
    if (!widget)
        return;
    m_contentWidget = widget;
    // A widget already in the content layout is only recorded again; a different widget is added
    // below any earlier one, which stays in the layout.
    if (m_contentLayout->indexOf(widget) < 0) {
        m_contentLayout->addWidget(widget);
        installEventFilterRecursive(widget);
    }
}

QWidget* CustomMdiSubWindow::contentWidget() const
{
    return m_contentWidget;
}

void CustomMdiSubWindow::activateInArea()
{
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
}

void CustomMdiSubWindow::installEventFilterRecursive(QObject* object)
{
    if (!object)
        return;
    object->installEventFilter(this);
    // Only direct children are taken at each level, and the recursion walks down, so each widget
    // gets the filter from its own call.
    const auto children = object->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        installEventFilterRecursive(child);
}

void CustomMdiSubWindow::removeEventFilterRecursive(QWidget* widget)
{
    if (!widget)
        return;
    removeEventFilterFromTree(widget);
}

void CustomMdiSubWindow::removeEventFilterFromTree(QWidget* widget)
{
    widget->removeEventFilter(this);
    const auto children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        removeEventFilterFromTree(child);
}

bool CustomMdiSubWindow::eventFilter(QObject* object, QEvent* event)
{
    // Returning false lets every press reach its target; activation is only a side effect, and
    // only for widgets inside this window.
    if (event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget && isAncestorOf(widget)) {
            setFocus(Qt::MouseFocusReason);
            activateInArea();
        }
        return false;
    }
    // Widgets that the content creates later (a graph's strip labels, say)
    // must activate the window as well.
    if (event->type() == QEvent::ChildAdded) {
        // A widget added to any filtered widget gets the filter together with its existing
        // children, and since each of them then reports its own ChildAdded, later additions at any
        // depth are caught too.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType())
            installEventFilterRecursive(child);
    }
    return QMdiSubWindow::eventFilter(object, event);
}

void CustomMdiSubWindow::mousePressEvent(QMouseEvent* event)
{
    // Non-left presses are accepted and stop here, so the base class never handles them.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint global = event->screenPos().toPoint();
    const QPoint local = mapFromGlobal(global);
    // The test uses the bar's size placed at the window's origin, not the bar's own geometry.
    if (QRect(0, 0, m_titleBar->width(), m_titleBar->height()).contains(local)) {
        setFocus(Qt::OtherFocusReason);
        m_dragging = true;
        m_dragStartGlobal = global;
        m_dragStartPos = frameGeometry().topLeft();
        event->accept();
        return;
    }
    QMdiSubWindow::mousePressEvent(event);
}

void CustomMdiSubWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QMdiSubWindow::mouseMoveEvent(event);
        return;
    }
    const QPoint global = event->screenPos().toPoint();
    // The window moves by the cursor's travel since the press: frame at (100, 80), press at (300,
    // 90) and cursor now at (350, 150) give (150, 140) before clamping.
    int x = global.x() - m_dragStartGlobal.x() + m_dragStartPos.x();
    int y = global.y() - m_dragStartGlobal.y() + m_dragStartPos.y();

    QRect area;
    if (QMdiArea* mdi = mdiArea())
        area = mdi->contentsRect();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();

    // The top never goes above the area and stops 35 pixels above its bottom, so part of the bar
    // stays reachable.
    y = std::max(y, area.top());
    y = std::min(y, area.bottom() - kKeepVisible);
    // Keeps 35 pixels of the right side inside: a 400-wide window dragged to x = -380 is set to x
    // = -365.
    if (x + width() <= kKeepVisible)
        x = kKeepVisible - width();
    x = std::min(x, area.right() - kKeepVisible);
    move(x, y);
    event->accept();
}

void CustomMdiSubWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release ends the drag, matching the left-only start in mousePressEvent.
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QMdiSubWindow::mouseReleaseEvent(event);
}

void CustomMdiSubWindow::focusInEvent(QFocusEvent* event)
{
    QMdiSubWindow::focusInEvent(event);
    // Repaints so the border is redrawn with the current activation state.
    update();
}

void CustomMdiSubWindow::focusOutEvent(QFocusEvent* event)
{
    QMdiSubWindow::focusOutEvent(event);
    update();
}

void CustomMdiSubWindow::paintEvent(QPaintEvent* event)
{
    QMdiSubWindow::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the 2-pixel pen stays inside the widget.
    const QRect frame(1, 1, width() - 2, height() - 2);
    // The window's sheet makes every widget inside it transparent: without a
    // body of its own, a window below (a live grid under a graph) would show
    // through it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(areaBackground(this));
    painter.drawRoundedRect(frame, 4, 4, Qt::AbsoluteSize);
    QMdiArea* area = mdiArea();
    // The border colour depends on being the area's active sub-window, not on keyboard focus.
    const bool active = area && area->activeSubWindow() == this;
    painter.setPen(QPen(QColor(active ? QStringLiteral("#2BA1D5") : QStringLiteral("#FFFFFF")), 2,
                        Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 4, 4, Qt::AbsoluteSize);
}

// A maximised window is shown again whenever its area is; only a show in the
// normal state may set the geometry that "restore" comes back to.
void CustomMdiSubWindow::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    // Tile state is excluded as well, so the 70 x 70 tile size never becomes the size that
    // restoring brings back.
    if (!m_isTile && !isMaximized())
        m_normalGeometry = frameGeometry();
}

void CustomMdiSubWindow::changeEvent(QEvent* event)
{
    QMdiSubWindow::changeEvent(event);
    // Redraws after maximise or normal so the border is painted for the new geometry.
    if (event->type() == QEvent::WindowStateChange)
        update();
}

void CustomMdiSubWindow::onMaximizeClicked()
{
    if (m_isTile) {
        // Leaving the tile keeps its position, clamped to non-negative, and takes back the normal
        // size; the content, the bar's 35-pixel minimum height and the full bar return.
        const QPoint at(std::max(frameGeometry().x(), 0), std::max(frameGeometry().y(), 0));
        setGeometry(QRect(at, m_normalGeometry.size()));
        m_isTile = false;
        m_titleBar->setMinimumHeight(35);
        m_contentContainer->show();
        m_titleBar->showNormalBar();
        showNormal();
        setFocus(Qt::OtherFocusReason);
        return;
    }
    if (isMaximized()) {
        showNormal();
        // m_normalGeometry here holds the geometry saved before maximising, or from a later
        // normal-state show.
        setGeometry(m_normalGeometry);
        return;
    }
    // Saved before maximising so that the next click can restore it.
    m_normalGeometry = frameGeometry();
    showMaximized();
}

void CustomMdiSubWindow::onMinimizeToTitleBar()
{
    if (m_isTile)
        return;
    // Leaving maximised first makes the saved geometry the normal one, not the maximised one.
    if (isMaximized())
        showNormal();
    m_normalGeometry = frameGeometry();
    // The tile sits at the normal window's top-left clamped to non-negative: a window at (-50,
    // 120) becomes a 70 x 70 tile at (0, 120).
    setGeometry(QRect(std::max(m_normalGeometry.x(), 0), std::max(m_normalGeometry.y(), 0),
                      kTileSize, kTileSize));
    m_isTile = true;
    m_contentContainer->hide();
    m_titleBar->showIconOnly();
    // Clears any maximised flag so the state matches the tile's geometry.
    setWindowState(windowState() & ~Qt::WindowMaximized);
}
