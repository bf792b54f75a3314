/*
 * Provides a small square button that shows a colour, which can be changed from a preset swatch
 * menu or a colour dialog. Each new button takes the next of the 18 presets in turn from a
 * file-wide index, so the 19th button gets the first colour again. Every change, the constructor's
 * included, goes through updateButtonColor, which restyles the button and emits colorChanged. The
 * swatch menu is built at the first click.
 */
#include "display/widgets/colorselectbutton.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QWidgetAction>

namespace {
constexpr int kSwatchSize = 20;
// With 18 presets, nine per row gives two rows.
constexpr int kSwatchesPerRow = 9;

// The preset the next new button takes; shared by every button, never reset.
int nextColorIndex = 0;
}

const QList<QColor>& ColorSelectButton::defaultCurveColors()
{
    static const QList<QColor> colors{
        QColor(QStringLiteral("#b793e6")), QColor(QStringLiteral("#cf8197")), QColor(QStringLiteral("#daae7b")),
        QColor(QStringLiteral("#95e1aa")), QColor(QStringLiteral("#e66f3f")), QColor(QStringLiteral("#834ddc")),
        QColor(QStringLiteral("#e425e4")), QColor(QStringLiteral("#25e4e4")), QColor(QStringLiteral("#e12267")),
        QColor(QStringLiteral("#5694ef")), QColor(QStringLiteral("#43dc1d")), QColor(QStringLiteral("#e2e627")),
        QColor(QStringLiteral("#2cebeb")), QColor(QStringLiteral("#84e425")), QColor(QStringLiteral("#d13b59")),
        QColor(QStringLiteral("#e42525")), QColor(QStringLiteral("#bc8651")), QColor(QStringLiteral("#2e2e8e")),
    };
    return colors;
}

ColorSelectButton::ColorSelectButton(QWidget* parent)
    : QPushButton(parent)
{
    setFixedSize(kSwatchSize, kSwatchSize);
    // Swatch indices refer to this copy of the palette.
    m_presetColors = defaultCurveColors();
    updateButtonColor(nextDefaultColor());
    connect(this, &QPushButton::clicked, this, &ColorSelectButton::showColorMenu);
}

QColor ColorSelectButton::nextDefaultColor()
{
    const QList<QColor>& colors = defaultCurveColors();
    const QColor color = colors.at(nextColorIndex);
    // After index 17 the index wraps to 0.
    nextColorIndex = (nextColorIndex + 1) % colors.size();
    return color;
}

void ColorSelectButton::setColor(const QColor& color)
{
    // This also emits colorChanged, through updateButtonColor.
    m_currentColor = color;
    updateButtonColor(color);
}

void ColorSelectButton::updateButtonColor(QColor color)
{
    m_currentColor = color;
    setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(color.name()));
    emit colorChanged(color);
}

void ColorSelectButton::showColorDialog()
{
    // A cancelled dialog returns an invalid colour, and the button keeps its colour.
    const QColor chosen = QColorDialog::getColor(m_currentColor, this, tr("选择颜色"));
    if (chosen.isValid())
        updateButtonColor(chosen);
}

// Built at the first click: a graph window's 40 buttons with 18 swatches each made
// up most of the time the window took to open.
QMenu* ColorSelectButton::colorMenu()
{
    if (!m_colorMenu)
        setupColorMenu();
    return m_colorMenu;
}

void ColorSelectButton::setupColorMenu()
{
    m_colorMenu = new QMenu(this);

    // setDefaultWidget below hands ownership of the parentless panel to the action.
    auto* panel = new QWidget;
    panel->setStyleSheet(QStringLiteral("background:black;"));
    auto* grid = new QGridLayout(panel);
    grid->setSpacing(2);
    for (int i = 0; i < m_presetColors.size(); ++i) {
        auto* swatch = new QPushButton(panel);
        swatch->setFixedSize(kSwatchSize, kSwatchSize);
        swatch->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(m_presetColors.at(i).name()));
        // Swatch 10 lands in row 1, column 1.
        grid->addWidget(swatch, i / kSwatchesPerRow, i % kSwatchesPerRow);
        // The index is captured, and the colour is looked up in m_presetColors at click time.
        connect(swatch, &QPushButton::clicked, this, [this, i] { onSwatchClicked(i); });
    }

    auto* action = new QWidgetAction(m_colorMenu);
    action->setDefaultWidget(panel);
    m_colorMenu->addAction(action);
}

void ColorSelectButton::showColorMenu()
{
    // Opens the menu just below the button's bottom-left corner; exec blocks until the menu
    // closes.
    colorMenu()->exec(mapToGlobal(QPoint(0, height())));
}

void ColorSelectButton::onSwatchClicked(int index)
{
    updateButtonColor(m_presetColors.at(index));
    // The swatch is a widget inside the menu, so the menu is closed here.
    m_colorMenu->close();
}
