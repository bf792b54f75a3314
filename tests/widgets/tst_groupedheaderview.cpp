/*
 * Tests GroupedHeaderView, a header that draws group captions above its section labels. Each group
 * is given as a caption, a first section and a count. init builds a fresh ten-column QTreeWidget
 * with 60-pixel sections and installs the header with setHeader, so deleting the tree in cleanup
 * also frees the header. The tests check four things: the header stays 60 pixels high whatever the
 * font; the caption, separator and label rows line up pixel by pixel while unscrolled and
 * scrolled; overlapping groups draw only the first one, checked through a directly called
 * paintSection; and the header ignores clicks and hover.
 */
#include "display/widgets/groupedheaderview.h"

#include <QHoverEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Fills for the plain base, the group caption cell and the separator row, compared exactly against
// grabbed pixels, so any change in the header's colours must be mirrored here.
const QRgb kBackground = qRgb(0x5D, 0x5D, 0x5D);
const QRgb kCaption = qRgb(0x4A, 0x4A, 0x4A);
const QRgb kSeparator = qRgb(0x33, 0x33, 0x33);

// 0x80 splits the three dark fills (all at or below 0x5D) from the white text drawn over them.
bool isTextPixel(QRgb p)
{
    // White text anti-aliased over the greys: clearly brighter than any fill.
    return qGray(p) > 0x80;
}

// Gives the test a single section's paint, as the header's paint event does.
class ProbeHeader : public GroupedHeaderView
{
public:
    using GroupedHeaderView::GroupedHeaderView;
    using GroupedHeaderView::paintSection;
};

} // namespace

// Each test gets its own tree and header from init, with m_header pointing into the tree that owns
// it.
class TstGroupedHeaderView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void heightIsSixtyWhateverTheFont();
    void bands_data();
    void bands();
    void overlappingGroupsFirstWins();
    void passive();

private:
    QTreeWidget* m_tree = nullptr;
    GroupedHeaderView* m_header = nullptr;
};

// Ten 60-pixel columns; 0, 4, 7, 8, 9 belong to no group, and the empty group
// at 8 must not be drawn.
void TstGroupedHeaderView::init()
{
    // Each group is a caption, a first section and a count: sections 1 to 3, 5 to 6, and an empty
    // group at 8.
    const QVector<HeaderGroup> groups = {
        {QStringLiteral("通道"), 1, 3},
        {QStringLiteral("测量"), 5, 2},
        {QStringLiteral("空"), 8, 0},
    };
    m_tree = new QTreeWidget;
    m_header = new GroupedHeaderView(groups);
    m_tree->setHeader(m_header);
    QStringList labels;
    for (int i = 0; i < 10; ++i)
        labels << QStringLiteral("c%1").arg(i);
    m_tree->setHeaderLabels(labels);
    m_header->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Ten sections of 60 pixels make 600 pixels, so in the 700-wide tree every section fits
    // unscrolled.
    for (int i = 0; i < 10; ++i)
        m_header->resizeSection(i, 60);
    m_tree->resize(700, 200);
    m_tree->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tree));
}

void TstGroupedHeaderView::cleanup()
{
    delete m_tree;
    m_tree = nullptr;
}

void TstGroupedHeaderView::heightIsSixtyWhateverTheFont()
{
    // The height is fixed at 60 and does not grow with a 40-pixel font.
    QCOMPARE(m_header->sizeHint().height(), 60);
    QCOMPARE(m_header->height(), 60);
    QFont big = m_header->font();
    big.setPixelSize(40);
    m_header->setFont(big);
    QCOMPARE(m_header->sizeHint().height(), 60);
}

void TstGroupedHeaderView::bands_data()
{
    QTest::addColumn<int>("treeWidth");
    QTest::addColumn<int>("scroll");

    // 700 wide needs no scrolling; at 300 wide a scroll of 90 shifts the sections, and 10000 is
    // clamped by the scroll bar to its maximum.
    QTest::newRow("not scrolled") << 700 << 0;
    QTest::newRow("scrolled by 90 px") << 300 << 90;
    QTest::newRow("scrolled to the end") << 300 << 10000;
}

void TstGroupedHeaderView::bands()
{
    QFETCH(int, treeWidth);
    QFETCH(int, scroll);

    m_tree->resize(treeWidth, 200);
    QCoreApplication::processEvents();
    m_tree->horizontalScrollBar()->setValue(scroll);
    QCoreApplication::processEvents();
    if (scroll > 0)
        QVERIFY(m_header->offset() > 0);
    else
        QCOMPARE(m_header->offset(), 0);

    const QImage img = m_header->grab().toImage();
    QCOMPARE(img.height(), 60);

    // Upper band: the caption fill covers exactly the columns of each group.
    auto spanOf = [this](int first, int count) {
        // Viewport position goes negative for sections scrolled off the left. Scrolled by 90,
        // section 1 starts at 60 - 90 = -30, so its group spans -30 to 150.
        const int left = m_header->sectionViewportPosition(first);
        return qMakePair(left, left + count * 60);
    };
    const QVector<QPair<int, int>> spans = {spanOf(1, 3), spanOf(5, 2)};
    // Right of the last section the header shows its plain base.
    const int sectionsEnd = qMin(img.width(), spanOf(9, 1).second);
    QVERIFY(sectionsEnd > 200);
    for (int x = 0; x < sectionsEnd; ++x) {
        bool inGroup = false;
        for (const auto& s : spans)
            inGroup = inGroup || (x >= s.first && x < s.second);
        const QRgb expected = inGroup ? kCaption : kBackground;
        // Rows 1 and 35 lie in the caption band, row 37 is the separator and row 59 is the base
        // under the labels.
        QCOMPARE(img.pixel(x, 1), expected);
        QCOMPARE(img.pixel(x, 35), expected);
        QCOMPARE(img.pixel(x, 37), kSeparator);
        QCOMPARE(img.pixel(x, 59), kBackground);
    }

    // Captions are centred over their whole group, labels sit in rows 41 to 58.
    for (int g = 0; g < spans.size(); ++g) {
        int minX = INT_MAX, maxX = INT_MIN;
        // Bounding columns of text pixels above the separator, searched only within the group's
        // visible span.
        for (int y = 0; y < 37; ++y) {
            for (int x = qMax(0, spans[g].first); x < qMin(img.width(), spans[g].second); ++x) {
                if (isTextPixel(img.pixel(x, y))) {
                    minX = qMin(minX, x);
                    maxX = qMax(maxX, x);
                }
            }
        }
        const int centre = (spans[g].first + spans[g].second) / 2;
        // A group cut off by scrolling has its caption clipped, so centring is checked only for
        // fully visible groups.
        if (spans[g].first >= 0 && spans[g].second <= img.width()) {
            QVERIFY2(minX <= maxX, "caption text drawn");
            QVERIFY(qAbs((minX + maxX) / 2 - centre) <= 2);
        }
    }
    // Any text pixel at or below the separator row must be a section label within rows 41 to 58.
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < sectionsEnd; ++x) {
            if (!isTextPixel(img.pixel(x, y)) || y < 37)
                continue;
            QVERIFY2(y >= 41 && y <= 58, qPrintable(QString("label pixel at row %1").arg(y)));
        }
    }
    int labelPixels = 0;
    for (int y = 41; y <= 58; ++y) {
        for (int x = 0; x < sectionsEnd; ++x)
            labelPixels += isTextPixel(img.pixel(x, y));
    }
    QVERIFY(labelPixels > 0);
}

void TstGroupedHeaderView::overlappingGroupsFirstWins()
{
    // Section 2 falls in A (1 to 3) and B (2 to 4). The model supplies six columns, and the header
    // is painted at 360 wide.
    ProbeHeader header({{QStringLiteral("A"), 1, 3}, {QStringLiteral("B"), 2, 3}});
    QStandardItemModel model(0, 6);
    header.setModel(&model);
    header.resize(360, 60);

    // A black fill marks every pixel paintSection leaves untouched.
    QImage img(360, 60, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        header.paintSection(&p, QRect(120, 0, 60, 60), 2);
    }
    // Section 2 lies in both groups; it draws the first group's caption cell
    // over columns 1 to 3, beyond its own rectangle.
    QCOMPARE(img.pixel(60, 1), kCaption);
    QCOMPARE(img.pixel(239, 1), kCaption);
    // Columns 59 and 240 stay black, so only A's three columns (60 to 239) are filled and B's
    // extra column to 299 is not.
    QCOMPARE(img.pixel(59, 1), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(240, 1), qRgb(0, 0, 0));
}

void TstGroupedHeaderView::passive()
{
    // A click at x 90 (section 1) and a move to x 150 emit no sectionClicked and change no pixel,
    // so there is no press or hover highlight.
    QSignalSpy clicked(m_header, &QHeaderView::sectionClicked);
    const QImage before = m_header->grab().toImage();
    QTest::mouseClick(m_header->viewport(), Qt::LeftButton, {}, QPoint(90, 30));
    QTest::mouseMove(m_header->viewport(), QPoint(150, 30));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(m_header->grab().toImage(), before);
    QCOMPARE(m_header->isSortIndicatorShown(), false);
    QCOMPARE(m_header->sectionsMovable(), false);

    // sendEvent returning false means the header did not handle the hover.
    QHoverEvent hover(QEvent::HoverEnter, QPointF(90, 30), QPointF(-1, -1));
    QCOMPARE(QCoreApplication::sendEvent(m_header, &hover), false);
    QVERIFY(!m_header->testAttribute(Qt::WA_Hover));
}

QTEST_MAIN(TstGroupedHeaderView)
#include "tst_groupedheaderview.moc"
