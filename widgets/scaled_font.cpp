/*
 * Converts font sizes given against a 13-point layout to the application font's size, never below
 * 8 points.
 */
#include "widgets/scaled_font.h"

#include <QApplication>

#include <algorithm>

namespace {
// Below this, text stops being readable whatever the proportions say.
constexpr double kSmallestPoints = 8.0;
constexpr double kLayoutSystemPoints = 13.0;
} // namespace

double ScaledPointSize(double sizeOn13)
{
    const double system = QApplication::font().pointSizeF();
    // pointSizeF gives -1 for a pixel-sized font, and 10 points is used then. At 10 points, a size
    // of 13 gives 10 and a size of 9 gives 8.
    const double points = system > 0 ? system : 10.0;
    return std::max(kSmallestPoints, points * sizeOn13 / kLayoutSystemPoints);
}

QFont ScaledFont(const QFont& base, double sizeOn13)
{
    QFont font = base;
    font.setPointSizeF(ScaledPointSize(sizeOn13));
    return font;
}
