/*
 * Scales a window's direct children and its size by one factor, so that every caption fits. The
 * first call records each child's geometry and the window size as properties. Every later call
 * resets the children to those records, measures each caption with CaptionRoom, takes the largest
 * ratio of room to reference (never below 1), and scales every recorded rectangle and the window
 * size by it. The first call must therefore come while the layout is still unscaled.
 */
#include "widgets/fitted_layout.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Where the geometry first laid out is kept, on each child and on the window.
constexpr char kReference[] = "sundraReferenceGeometry";

// The first call records the current geometry; later calls return that record, so a refit scales
// from the original geometry and not from an earlier result.
QRect Reference(QWidget* widget)
{
    const QVariant stored = widget->property(kReference);
    if (stored.isValid())
        return stored.toRect();
    widget->setProperty(kReference, widget->geometry());
    return widget->geometry();
}

// A fixed-size window (minimum equal to maximum) is recorded by that fixed size, and any other by
// its current size.
QSize ReferenceSize(QWidget* window)
{
    const QVariant stored = window->property(kReference);
    if (stored.isValid())
        return stored.toSize();
    const QSize size
        = window->minimumSize() == window->maximumSize() ? window->minimumSize() : window->size();
    window->setProperty(kReference, size);
    return size;
}

// Each edge is rounded on its own: (10, 20, 75, 21) at 1.2 gives (12, 24, 90, 25).
QRect Scaled(const QRect& rect, double scale)
{
    const int left = static_cast<int>(std::lround(rect.left() * scale));
    const int top = static_cast<int>(std::lround(rect.top() * scale));
    return QRect(left, top, static_cast<int>(std::lround(rect.width() * scale)),
        static_cast<int>(std::lround(rect.height() * scale)));
}

} // namespace

QSize CaptionRoom(const QWidget* control)
{
    const QFontMetrics metrics = control->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        if (label->text().isEmpty())
            return QSize();
        // A wrapped label's height is taken at its current width and its width is given as 0, so
        // only its height can raise the scale.
        if (label->wordWrap())
            return QSize(0, label->heightForWidth(label->width()));
        return QSize(label->sizeHint().width(), metrics.height());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (button->text().isEmpty())
            return QSize();
        const QStyle* style = button->style();
        const int text = metrics.horizontalAdvance(button->text());
        // A check box or radio button needs its indicator, the spacing, its text and 2 pixels.
        if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
            const int box = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
            // The style's own hint adds its focus-frame margins: taken when larger.
            return QSize(std::max(box + text + 2, button->sizeHint().width()), metrics.height());
        }
        // Push buttons and other buttons: the text plus the style's button margin on both sides.
        return QSize(
            text + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button), metrics.height());
    }
    return QSize();
}

void FitCaptions(QWidget* window)
{
    const QSize windowSize = ReferenceSize(window);
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    double scale = 1.0;
    // The scale starts at 1, so a window never shrinks; a reference 80 wide whose caption needs
    // 100 gives 1.25. Zero reference sides are skipped to avoid dividing by zero.
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        const QRect reference = Reference(child);
        child->setGeometry(reference); // the room is measured at the first layout
        const QSize room = CaptionRoom(child);
        if (!room.isValid())
            continue;
        if (reference.width() > 0 && room.width() > reference.width())
            scale = std::max(scale, double(room.width()) / reference.width());
        if (reference.height() > 0 && room.height() > reference.height())
            scale = std::max(scale, double(room.height()) / reference.height());
    }
    for (QWidget* child : children) {
        if (!child->isWindow())
            child->setGeometry(Scaled(Reference(child), scale));
    }
    const QSize grown(static_cast<int>(std::lround(windowSize.width() * scale)),
        static_cast<int>(std::lround(windowSize.height() * scale)));
    // A fixed window stays fixed at the grown size; any other is only resized.
    if (window->minimumSize() == window->maximumSize())
        window->setFixedSize(grown);
    else
        window->resize(grown);
}
