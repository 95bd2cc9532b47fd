#include "widgets/wrapped_label.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// Lays the text out in lines of the given width; returns the height they take.
qreal LayOut(QTextLayout& layout, qreal width)
{
    const QFontMetricsF metrics(layout.font());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += std::max(line.height(), metrics.height());
    }
    layout.endLayout();
    return height;
}

void Prepare(QTextLayout& layout, const QLabel& label)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(label.layoutDirection());
    layout.setFont(label.font());
    layout.setTextOption(option);
    // Line breaks in the message are kept; QTextLayout wants them as line separators.
    QString text = label.text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
}

} // namespace

WrappedLabel::WrappedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

int WrappedLabel::heightForWidth(int width) const
{
    if (text().isEmpty())
        return 0;
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    Prepare(layout, *this);
    const qreal height = LayOut(layout, width - margins.left() - margins.right());
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

int WrappedLabel::LineCount(int width) const
{
    if (text().isEmpty())
        return 0;
    QTextLayout layout;
    Prepare(layout, *this);
    LayOut(layout, width - contentsMargins().left() - contentsMargins().right());
    return layout.lineCount();
}

QSize WrappedLabel::sizeHint() const
{
    return QSize(width(), heightForWidth(width()));
}

QSize WrappedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth(), fontMetrics().height());
}

void WrappedLabel::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    if (text().isEmpty())
        return;
    QTextLayout layout;
    Prepare(layout, *this);
    const QRect area = contentsRect();
    LayOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}
