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

constexpr QChar kBreakHere = QChar(0x200B); // zero width space: a place a line may end

// A word wider than the line (a long file name) may break after its `_`, `.`, `/` and
// `\` as it may after a hyphen, before it breaks just anywhere. Words that fit are left
// whole: a name that fits goes to the next line in one piece.
QString WithNameBreaks(const QString& text, const QFont& font, qreal width)
{
    const QFontMetricsF metrics(font);
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= width) {
            result += word;
        } else {
            for (qsizetype i = 0; i < word.size(); ++i) {
                result += word.at(i);
                const QChar c = word.at(i);
                const bool after = c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('/')
                    || c == QLatin1Char('\\');
                if (after && i + 1 < word.size())
                    result += kBreakHere;
            }
        }
        if (end < text.size())
            result += text.at(end);
        start = end + 1;
    }
    return result;
}

void Prepare(QTextLayout& layout, const QLabel& label, qreal width)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(label.layoutDirection());
    layout.setFont(label.font());
    layout.setTextOption(option);
    // Line breaks in the message are kept; QTextLayout wants them as line separators.
    QString text = label.text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(WithNameBreaks(text, label.font(), width));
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
    const qreal lineWidth = width - margins.left() - margins.right();
    QTextLayout layout;
    Prepare(layout, *this, lineWidth);
    const qreal height = LayOut(layout, lineWidth);
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

int WrappedLabel::LineCount(int width) const
{
    return int(Lines(width).size());
}

QStringList WrappedLabel::Lines(int width) const
{
    if (text().isEmpty())
        return {};
    const qreal lineWidth = width - contentsMargins().left() - contentsMargins().right();
    QTextLayout layout;
    Prepare(layout, *this, lineWidth);
    LayOut(layout, lineWidth);
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines << layout.text().mid(line.textStart(), line.textLength()).remove(kBreakHere);
    }
    return lines;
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
    const QRect area = contentsRect();
    Prepare(layout, *this, area.width());
    LayOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}
