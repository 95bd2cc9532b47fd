#include "guide_style.h"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace {

const QColor kHeaderFill(0xe4, 0xec, 0xf0);
const QColor kCodeFill(0xf3, 0xf5, 0xf6);
const QColor kNoteFill(0xfd, 0xf6, 0xe3);

// The first of the families that is installed, or the empty text.
QString FirstInstalled(const QStringList& families)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return QString();
}

QString MonoFamily()
{
    const QString mono = FirstInstalled({QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"), QStringLiteral("FreeMono")});
    return mono.isEmpty() ? SansFamily() : mono;
}

// The runs of equally formatted text in a block, taken before any of them is changed
// (changing a format can merge runs, which would upset an iteration in progress).
struct Run {
    int position;
    int length;
    QTextCharFormat format;
};

QList<Run> Runs(const QTextBlock& block)
{
    QList<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        runs.append({it.fragment().position(), it.fragment().length(), it.fragment().charFormat()});
    return runs;
}

void SetRunFormat(QTextDocument& doc, const Run& run, const QTextCharFormat& format)
{
    QTextCursor cursor(&doc);
    cursor.setPosition(run.position);
    cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
}

// Merges `format` into all the text of the block, dropping the relative size that the
// Markdown reader gives headings.
void RestyleBlockText(QTextDocument& doc, const QTextBlock& block, const QTextCharFormat& format)
{
    for (const Run& run : Runs(block)) {
        QTextCharFormat merged = run.format;
        merged.clearProperty(QTextFormat::FontSizeAdjustment);
        merged.merge(format);
        SetRunFormat(doc, run, merged);
    }
    QTextCursor cursor(block);
    QTextCharFormat blockChar = cursor.blockCharFormat();
    blockChar.clearProperty(QTextFormat::FontSizeAdjustment);
    blockChar.merge(format);
    cursor.setBlockCharFormat(blockChar);
}

bool IsImageOnly(const QTextBlock& block)
{
    const QList<Run> runs = Runs(block);
    return !runs.isEmpty()
        && std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.format.isImageFormat(); });
}

bool IsCode(const QTextBlock& block)
{
    return block.isValid() && block.blockFormat().hasProperty(QTextFormat::BlockCodeFence);
}

// The look of the text outside tables. Headings get their size, colour and spacing by
// level; the title (level 1) and the line after it are centred, as is a paragraph that
// holds only a picture. Code blocks are set in the monospaced face on a grey ground,
// quoted paragraphs (the guide's notes) on a tinted one.
} // namespace

void StyleBlocks(QTextDocument& doc)
{
    bool afterTitle = false;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        if (cursor.currentTable())
            continue; // StyleCells
        QTextBlockFormat format = block.blockFormat();
        const int level = format.headingLevel();

        if (level > 0) {
            static const double sizes[] = {0, 22, 15, 12, 11, 10, 10};
            static const double above[] = {0, 0, 16, 12, 8, 8, 8};
            QTextCharFormat text;
            text.setFontPointSize(sizes[std::min(level, 6)]);
            text.setFontWeight(QFont::Bold);
            text.setForeground(kHeadingInk);
            RestyleBlockText(doc, block, text);
            format.setTopMargin(above[std::min(level, 6)]);
            format.setBottomMargin(level == 1 ? 4 : 5);
            if (level == 1)
                format.setAlignment(Qt::AlignHCenter);
        } else if (IsCode(block)) {
            QTextCharFormat text;
            text.setFontFamilies({MonoFamily()});
            text.setFontPointSize(9);
            RestyleBlockText(doc, block, text);
            format.setBackground(kCodeFill);
            format.setLeftMargin(Px(10));
            format.setTopMargin(0);
            format.setBottomMargin(IsCode(block.next()) ? 0 : 8);
        } else {
            format.setTopMargin(0);
            format.setBottomMargin(!block.textList() ? 7 : block.next().textList() ? 3 : 8);
            format.setLineHeight(118, QTextBlockFormat::ProportionalHeight);
            if (afterTitle)
                format.setAlignment(Qt::AlignHCenter);
            if (IsImageOnly(block)) {
                format.setAlignment(Qt::AlignHCenter);
                format.setTopMargin(36);
                format.setBottomMargin(10);
            }
            if (format.intProperty(QTextFormat::BlockQuoteLevel) > 0) {
                format.setBackground(kNoteFill);
                format.setLeftMargin(Px(14));
                format.setRightMargin(Px(14));
                format.setTopMargin(2);
                format.setBottomMargin(10);
            }
        }
        afterTitle = (level == 1);
        cursor.setBlockFormat(format);

        for (const Run& run : Runs(block)) {
            if (run.format.isImageFormat()) {
                // A picture is shown at a fixed size, whatever its pixel size.
                QTextImageFormat image = run.format.toImageFormat();
                image.setWidth(84);
                image.setHeight(84);
                SetRunFormat(doc, run, image);
            } else if (run.format.fontFixedPitch() && !IsCode(block)) {
                // Inline code: the monospaced face, a little smaller than the text around it.
                QTextCharFormat code = run.format;
                code.setFontFamilies({MonoFamily()});
                code.setFontPointSize(9);
                SetRunFormat(doc, run, code);
            }
        }
    }
}

namespace {

QList<QTextTable*> Tables(QTextFrame* frame)
{
    QList<QTextTable*> tables;
    const QList<QTextFrame*> children = frame->childFrames();
    for (QTextFrame* child : children) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables.append(table);
        tables.append(Tables(child));
    }
    return tables;
}

// Column widths in proportion to how much each column holds, so that a column of short
// keys stays narrow and one of explanations gets the room.
QList<QTextLength> ColumnWidths(QTextTable* table)
{
    QList<double> weight(table->columns(), 0.0);
    for (int row = 0; row < table->rows(); ++row) {
        for (int column = 0; column < table->columns(); ++column) {
            weight[column] += CellText(table->cellAt(row, column)).selectedText().size();
        }
    }
    double total = 0;
    for (double& w : weight) {
        w = std::pow(std::max(w, 1.0), 0.75);
        total += w;
    }
    QList<double> percent;
    double sum = 0;
    for (double w : weight) {
        percent.append(std::max(14.0, 100.0 * w / total));
        sum += percent.last();
    }
    QList<QTextLength> widths;
    for (double p : percent)
        widths.append(QTextLength(QTextLength::PercentageLength, 100.0 * p / sum));
    return widths;
}

} // namespace

QStringList SansFamilies()
{
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans"),
        QStringLiteral("FreeSans")};
}

QString SansFamily()
{
    return FirstInstalled(SansFamilies());
}

QTextCursor CellText(const QTextTableCell& cell)
{
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor;
}

void StyleCells(QTextTable* table)
{
    for (int row = 0; row < table->rows(); ++row) {
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(row, column);
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            if (row == 0)
                cellFormat.setBackground(kHeaderFill);
            cell.setFormat(cellFormat);
            QTextCursor cursor = CellText(cell);
            QTextCharFormat text;
            text.setFontPointSize(9);
            if (row == 0)
                text.setFontWeight(QFont::Bold);
            cursor.mergeCharFormat(text);
            QTextBlockFormat lines;
            lines.setLineHeight(112, QTextBlockFormat::ProportionalHeight);
            cursor.mergeBlockFormat(lines);
        }
    }
}

void StyleTables(QTextDocument& doc)
{
    const QList<QTextTable*> tables = Tables(doc.rootFrame());
    for (QTextTable* table : tables) {
        QTextTableFormat format = table->format();
        format.setBorder(0.8);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(kRule);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(4);
        format.setHeaderRowCount(1);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setColumnWidthConstraints(ColumnWidths(table));
        format.setTopMargin(Px(2));
        // The space below a table belongs to what follows it: a table whose margin
        // reached past a page end would have its header row repeated at the top of the
        // next page, over whatever stands there.
        format.setBottomMargin(0);
        table->setFormat(format);
        StyleCells(table);
        const QTextBlock after = doc.findBlock(table->lastPosition() + 1);
        if (after.isValid()) {
            QTextBlockFormat spaced = after.blockFormat();
            spaced.setTopMargin(spaced.topMargin() + Px(10));
            QTextCursor(after).setBlockFormat(spaced);
        }
    }
}
