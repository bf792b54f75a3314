/*
 * Covers its parent widget with a dimmed, translucent view that draws a turning spinner and a
 * caption. It follows the parent's size through an event filter and re-places its labels in
 * updateLayout whenever size or text changes. showLoading shows it and, in SpinnerMode, starts the
 * timer that advances the spinner angle; stopLoading stops and hides it. In ResumePromptMode a
 * message and button come first, and clicking the button swaps them for the caption, starts the
 * spinner and emits confirmRequested.
 */
#include "display/widgets/loadingview.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

struct LoadingViewPrivate
{
    // Spinner rotation in degrees, stepped by 12 and wrapped by onSpinTimer so it stays between 0
    // and 348.
    int angle = 0;
    QTimer spinTimer;
    int mode = LoadingView::SpinnerMode;
    // Whether paintEvent draws the spinner; the dimming is painted either way.
    bool running = false;
    QLabel *captionLabel = nullptr;
    QLabel *messageLabel = nullptr;
    QPushButton *resumeButton = nullptr;
};

namespace {
const char *const kLabelStyle =
    "QLabel{ color: white; font: 14px '微软雅黑'; background:transparent; }";
const char *const kMessageStyle =
    "QLabel{ color: white; font: 14px '微软雅黑'; background:transparent; text-align: center; }";
const char *const kButtonStyle =
    "QPushButton{ color: white; background-color: #333333; border: 1px solid #666666; "
    "font: 14px '微软雅黑'; padding: 6px 12px; border-radius: 4px; } "
    "QPushButton:hover{ background-color: #444444; }"
    "QPushButton:pressed{ background-color: #555555; }";
// At 12 degrees every 80 ms the spinner turns once in 30 ticks, 2.4 seconds.
constexpr int kSpinIntervalMs = 80;
constexpr int kSpinStepDegrees = 12;
}

LoadingView::LoadingView(int mode, QWidget *parent)
    : QGraphicsView(parent)
    , m_d(std::make_unique<LoadingViewPrivate>())
{
    m_d->mode = mode;

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The application sheet gives graphics views a border and padding; with
    // them the viewport, where the dimming is painted, would leave a rim of
    // the parent undimmed.
    setStyleSheet(QStringLiteral("background: transparent; border: none; padding: 0px;"));

    // With a parent, the view is sized to cover it fully and raised above its siblings.
    if (parent) {
        // Follows the parent's size on its own.
        parent->installEventFilter(this);
        setParent(parent);
        setGeometry(0, 0, parent->width(), parent->height());
        raise();
    }

    setupUi();

    m_d->spinTimer.setInterval(kSpinIntervalMs);
    connect(&m_d->spinTimer, &QTimer::timeout, this, &LoadingView::onSpinTimer);
}

LoadingView::~LoadingView() = default;

void LoadingView::setupUi()
{
    auto makeCaption = [this] {
        m_d->captionLabel = new QLabel(tr("正在加载，请稍等..."), this);
        m_d->captionLabel->setStyleSheet(QString::fromUtf8(kLabelStyle));
        m_d->captionLabel->setAlignment(Qt::AlignCenter);
        m_d->captionLabel->adjustSize();
    };

    // The resume prompt builds message, button and caption but hides the caption until the button
    // is clicked; SpinnerMode builds only the caption.
    if (m_d->mode == ResumePromptMode) {
        m_d->messageLabel = new QLabel(tr("应用程序将在恢复通信时与仪器同步。"), this);
        m_d->messageLabel->setStyleSheet(QString::fromUtf8(kMessageStyle));
        m_d->messageLabel->setAlignment(Qt::AlignCenter);
        m_d->messageLabel->setWordWrap(true);
        m_d->messageLabel->adjustSize();

        m_d->resumeButton = new QPushButton(tr("恢复"), this);
        m_d->resumeButton->setStyleSheet(QString::fromUtf8(kButtonStyle));
        connect(m_d->resumeButton, &QPushButton::clicked, this, &LoadingView::onResumeClicked);
        m_d->resumeButton->adjustSize();

        makeCaption();
        m_d->captionLabel->hide();
    } else {
        makeCaption();
    }

    updateLayout();
}

void LoadingView::updateLayout()
{
    const int w = width();
    const int h = height();
    // Places the caption just below the spinner. For an 800×600 view min/8 is 75, so the caption
    // top is 375, while the outer ring, centred at y 280 with radius 75, ends at 355.
    const int captionTop = h / 2 + std::min(w, h) / 8;

    if (m_d->mode != ResumePromptMode) {
        if (QLabel *caption = m_d->captionLabel)
            caption->move((w - caption->width()) / 2, captionTop);
        return;
    }

    if (QLabel *message = m_d->messageLabel; message && !message->isHidden()) {
        // The message is at most 60% of the view wide, for example 480 pixels in an 800-wide view,
        // and starts 30% down; the button's top sits at half height.
        const int messageWidth = std::min(message->sizeHint().width(), static_cast<int>(0.6 * w));
        message->setFixedWidth(messageWidth);
        // A narrowed message wraps onto more lines; give it the height they need.
        message->resize(messageWidth, message->heightForWidth(messageWidth));
        message->move((w - messageWidth) / 2, static_cast<int>(0.3 * h));
    }
    if (QPushButton *button = m_d->resumeButton; button && !button->isHidden())
        button->move((w - button->width()) / 2, static_cast<int>(0.5 * h));
    if (QLabel *caption = m_d->captionLabel; caption && !caption->isHidden())
        caption->move((w - caption->width()) / 2, captionTop);
}

void LoadingView::paintEvent(QPaintEvent *)
{
    // Painted in the viewport's own coordinates, the same as the view's
    // while the view has no frame.
    const int w = viewport()->width();
    const int h = viewport()->height();

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(QRect(0, 0, w, h), QColor(40, 40, 40, 220));

    if (!m_d->running)
        return;

    const int outer = std::min(w, h) / 8;
    const int inner = static_cast<int>(0.7 * outer);
    // QPainter arc angles are in sixteenths of a degree, so each arc spans 45 degrees.
    constexpr int span = 45 * 16;

    painter.setPen(QPen(QColor(153, 153, 153), 4, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.translate(w * 0.5, h * 0.5 - 20);
    painter.rotate(m_d->angle);
    const QRect outerBox(-outer, -outer, 2 * outer, 2 * outer);
    // Three arcs 120 degrees apart on the outer ring and three on the inner ring, 70% of its
    // radius, offset by 60 degrees; the whole drawing turns about a centre 20 pixels above the
    // view's middle.
    for (const int start : {0, 120, 240})
        painter.drawArc(outerBox, start * 16, span);
    const QRect innerBox(-inner, -inner, 2 * inner, 2 * inner);
    for (const int start : {60, 180, 300})
        painter.drawArc(innerBox, start * 16, span);
    painter.restore();
}

void LoadingView::onSpinTimer()
{
    m_d->angle = (m_d->angle + kSpinStepDegrees) % 360;
    update();
}

void LoadingView::showLoading()
{
    // Only a hidden view is re-fitted to the parent; one already visible just has its spinner
    // state set below.
    if (!isVisible()) {
        if (QWidget *owner = parentWidget()) {
            setGeometry(0, 0, owner->width(), owner->height());
            updateLayout();
            raise();
        }
        show();
    }

    if (m_d->mode == SpinnerMode) {
        m_d->running = true;
        m_d->spinTimer.start();
    } else {
        // A resume prompt shows without spinning; the spinner starts from onResumeClicked.
        m_d->running = false;
    }
}

void LoadingView::stopLoading()
{
    m_d->spinTimer.stop();
    m_d->running = false;
    hide();

    if (m_d->mode == ResumePromptMode) {
        // Put the prompt back for the next show.
        if (m_d->messageLabel)
            m_d->messageLabel->show();
        if (m_d->resumeButton)
            m_d->resumeButton->show();
        if (m_d->captionLabel)
            m_d->captionLabel->hide();
    }
}

void LoadingView::start()
{
    // Starts the spinner without touching visibility or the mode's labels.
    m_d->running = true;
    m_d->spinTimer.start();
}

void LoadingView::setMessage(const QString &text)
{
    // The caption exists in every mode; adjustSize fits it to the new text before updateLayout
    // recentres it.
    m_d->captionLabel->setText(text);
    m_d->captionLabel->adjustSize();
    updateLayout();
}

void LoadingView::onResumeClicked()
{
    m_d->messageLabel->hide();
    m_d->resumeButton->hide();
    m_d->captionLabel->show();
    updateLayout();

    m_d->running = true;
    m_d->spinTimer.start();
    emit confirmRequested();
}

bool LoadingView::eventFilter(QObject *watched, QEvent *event)
{
    // A parent resize resizes the cover to match and re-places its labels; the event is still
    // passed on.
    if (watched == parent() && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent *>(event)->size();
        setGeometry(0, 0, size.width(), size.height());
        updateLayout();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LoadingView::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    // Re-lays out and raises on every show, so siblings created since the constructor stay beneath
    // the cover.
    updateLayout();
    if (parentWidget())
        raise();
}
