// make_guide GUIDE.md OUTPUT.pdf [PICTURE_FOLDER]
//
// Typesets the user guide, written in Markdown, as an A4 PDF: the Markdown is read by
// QTextDocument, given the guide's house style (fonts, heading sizes, spacing, ruled
// tables with a repeated header row), preceded by a table of contents, paginated so that
// no heading is left alone at the foot of a page, and painted page by page through
// QPdfWriter with a footer line. Pictures named in the Markdown are read from
// PICTURE_FOLDER. Needs a QGuiApplication (run with QT_QPA_PLATFORM=offscreen) and one
// of the fonts it knows (DejaVu Sans first; on Debian the package fonts-dejavu-core).

#include "guide_style.h"
#include "text/program_name.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kTitle = ProgramName();
const QString kFooter = ProgramName() + QStringLiteral(" \u2014 User guide");

constexpr double kMarginMm = 20.0; // top, left and right
constexpr double kBottomMarginMm = 14.0; // the footer line sits above it
constexpr double kFooterMm = 10.0; // space kept below the text for the footer line

// Marks the empty paragraph between the two parts of a split table.
constexpr int kToNextPage = QTextFormat::UserProperty + 1;

// The table of contents: one row per level-2 heading, placed before the first of them.
// Page numbers are filled in by FillContents once the pages are known.
struct Contents {
    QTextTable* table = nullptr;
    QList<QTextBlock> headings;
};

Contents InsertContents(QTextDocument& doc)
{
    Contents contents;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() == 2)
            contents.headings.append(block);
    if (contents.headings.isEmpty() || !contents.headings.first().previous().isValid())
        return contents;

    // "Contents", in the style of a level-2 heading without being one, after the
    // introduction; the table follows; the first section then starts a new page.
    QTextCursor cursor(contents.headings.first().previous());
    cursor.movePosition(QTextCursor::EndOfBlock);
    QTextBlockFormat titleFormat;
    titleFormat.setTopMargin(16);
    titleFormat.setBottomMargin(6);
    QTextCharFormat titleText;
    titleText.setFontPointSize(15);
    titleText.setFontWeight(QFont::Bold);
    titleText.setForeground(kHeadingInk);
    cursor.insertBlock(titleFormat, titleText);
    cursor.insertText(QStringLiteral("Contents"));

    QTextTableFormat format;
    format.setBorder(0);
    format.setCellPadding(2);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setColumnWidthConstraints(
        {QTextLength(QTextLength::PercentageLength, 90), QTextLength(QTextLength::PercentageLength, 10)});
    contents.table = cursor.insertTable(static_cast<int>(contents.headings.size()), 2, format);
    QTextCharFormat text;
    text.setFontPointSize(10.5);
    text.setForeground(kInk);
    for (int row = 0; row < contents.headings.size(); ++row) {
        QTextCursor title = contents.table->cellAt(row, 0).firstCursorPosition();
        title.insertText(contents.headings[row].text(), text);
        QTextCursor page = contents.table->cellAt(row, 1).firstCursorPosition();
        QTextBlockFormat right = page.blockFormat();
        right.setAlignment(Qt::AlignRight);
        page.setBlockFormat(right);
        page.insertText(QStringLiteral("00"), text);
    }

    QTextBlock first = contents.headings.first();
    QTextBlockFormat breakBefore = first.blockFormat();
    breakBefore.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(first).setBlockFormat(breakBefore);
    return contents;
}

// The page (from 0) on which a position of the paginated document lies.
int PageOf(const QTextDocument& doc, double y)
{
    return static_cast<int>(std::floor(y / doc.pageSize().height()));
}

void FillContents(QTextDocument& doc, const Contents& contents)
{
    for (int row = 0; row < contents.headings.size(); ++row) {
        QTextCursor cursor = CellText(contents.table->cellAt(row, 1));
        const double top = doc.documentLayout()->blockBoundingRect(contents.headings[row]).top();
        cursor.insertText(QString::number(PageOf(doc, top) + 1));
    }
}

bool IsHeading(const QTextBlock& block)
{
    return block.isValid() && block.blockFormat().headingLevel() >= 2;
}

// True when nothing stands before the block on its page (a page break there would
// only leave a page empty).
bool StartsPage(const QTextDocument& doc, const QTextBlock& block)
{
    const QTextBlock previous = block.previous();
    if (!previous.isValid())
        return true;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    // A block right after a table follows the table's frame: a cell's own box is
    // measured within its cell.
    double previousBottom = layout->blockBoundingRect(previous).bottom();
    if (QTextTable* table = QTextCursor(previous).currentTable())
        previousBottom = layout->frameBoundingRect(table).bottom();
    return PageOf(doc, previousBottom - 1) < PageOf(doc, layout->blockBoundingRect(block).top());
}

// True when a page end cuts through one of the block's lines: painted page by page,
// that line would appear at the foot of one page and again at the head of the next.
bool CrossesPageEnd(const QTextDocument& doc, const QTextBlock& block)
{
    const QTextLayout* lines = block.layout();
    if (!lines || block.text().isEmpty())
        return false; // an empty line shows nothing twice
    // The lines stand at the layout's position, below the block's top margin (list
    // items have one): the block's bounding box starts above them.
    // A line takes the room down to the next line: the layout draws it wherever that
    // room reaches, so a line whose leading crosses the page end is drawn on the next
    // page too (clipped away, but its text is there for search and copy). The last
    // line takes the same room as the lines before it.
    const double top = lines->position().y();
    const int count = lines->lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = lines->lineAt(i);
        double room = line.height();
        if (i + 1 < count)
            room = std::max(room, lines->lineAt(i + 1).y() - line.y());
        else if (i > 0)
            room = std::max(room, line.y() - lines->lineAt(i - 1).y());
        const double lineTop = top + line.y();
        if (PageOf(doc, lineTop) != PageOf(doc, lineTop + room + 1))
            return true;
    }
    return false;
}

void BreakBefore(QTextBlock block)
{
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor(block).setBlockFormat(format);
}

// The first row of the table (the header row counts as 0) that does not lie whole on
// the page where the table starts: a row that a page end cuts through, or the first row
// of the next page. -1 when the whole table is on one page.
int FirstRowPastPage(const QTextDocument& doc, QTextTable* table)
{
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    int firstPage = -1;
    for (int row = 0; row < table->rows(); ++row) {
        double top = 1e300, bottom = -1e300;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            top = std::min(top, layout->blockBoundingRect(cell.firstCursorPosition().block()).top());
            bottom = std::max(bottom, layout->blockBoundingRect(cell.lastCursorPosition().block()).bottom());
        }
        if (row == 0)
            firstPage = PageOf(doc, top);
        if (PageOf(doc, top) != firstPage || PageOf(doc, bottom - 1) != firstPage)
            return row;
    }
    return -1;
}

// Moves the rows from `row` on into a new table of the same format, with a copy of the
// header row, that starts on a new page right after `table`.
void SplitTable(QTextTable* table, int row, const QTextBlock& after)
{
    const int rows = table->rows();
    const int columns = table->columns();
    QTextCursor cursor(after);
    QTextTable* rest = cursor.insertTable(rows - row + 1, columns, table->format());
    auto copyRow = [&](int from, int to) {
        for (int column = 0; column < columns; ++column) {
            const QTextTableCell source = table->cellAt(from, column);
            QTextTableCell target = rest->cellAt(to, column);
            target.setFormat(source.format());
            target.firstCursorPosition().insertFragment(CellText(source).selection());
        }
    };
    copyRow(0, 0);
    for (int from = row; from < rows; ++from)
        copyRow(from, from - row + 1);
    table->removeRows(row, rows - row);
    StyleCells(rest);
    // The first part now ends its page; a bottom margin would reach over the page end
    // and repeat the header row there.
    QTextTableFormat first = table->format();
    first.setBottomMargin(0);
    table->setFormat(first);

    // The two parts are kept apart by an empty paragraph; it takes next to no room, and
    // PaginatePass gives it the space above that moves it, and the rest after it, to the
    // top of the next page.
    const QTextBlock gap = rest->firstCursorPosition().block().previous();
    if (!gap.text().isEmpty()) { // not seen with Markdown tables, which end in an empty paragraph
        QTextTableFormat format = rest->format();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        rest->setFormat(format);
        return;
    }
    QTextBlockFormat gapFormat;
    gapFormat.setProperty(kToNextPage, true);
    QTextCursor(gap).setBlockFormat(gapFormat);
    QTextCharFormat tiny;
    tiny.setFontPointSize(1);
    QTextCursor(gap).setBlockCharFormat(tiny);
}

// One pass of page breaking in document order, so that each decision sees the final
// layout of everything before it:
// - a heading (or a run of headings) stays on the page of the first lines it introduces,
//   also when those move on to the next page as a whole;
// - a table that runs over a page end is split between rows: its rest starts the next
//   page under a copy of the header row, and takes at least two rows along; when fewer
//   than two rows would stay before the split, the whole table moves on, with the
//   paragraph or the headings right above it.
// Returns true when it changed the document's structure; the caller then starts again.
bool PaginatePass(QTextDocument& doc)
{
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const double pageHeight = doc.pageSize().height();
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        doc.pageCount(); // completes the layout

        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            int cut = FirstRowPastPage(doc, table);
            if (cut < 0)
                continue;
            if (cut == table->rows() - 1)
                --cut; // no row alone on the next page
            if (cut >= 3) {
                auto next = it;
                ++next;
                SplitTable(table, cut, next.currentBlock());
                return true;
            }
            QTextBlock above = table->firstCursorPosition().block().previous();
            while (IsHeading(above.previous()))
                above = above.previous();
            if (above.isValid() && !StartsPage(doc, above))
                BreakBefore(above);
            continue;
        }

        const QTextBlock block = it.currentBlock();
        if (block.blockFormat().boolProperty(kToNextPage)) {
            // A page break here would start one page too late when the paragraph already
            // stands at the top of a page; a space of the right height does not.
            QTextBlockFormat format = block.blockFormat();
            format.setTopMargin(0);
            QTextCursor(block).setBlockFormat(format);
            doc.pageCount();
            const double top = layout->blockBoundingRect(block).top();
            const double intoPage = top - PageOf(doc, top) * pageHeight;
            if (intoPage > 1) {
                format.setTopMargin((pageHeight - intoPage + 2) * kCssDpi / kResolution);
                QTextCursor(block).setBlockFormat(format);
            }
            continue;
        }
        if (CrossesPageEnd(doc, block) && !StartsPage(doc, block)) {
            // A paragraph moving on takes the headings right above it along.
            QTextBlock first = block;
            while (IsHeading(first.previous()))
                first = first.previous();
            BreakBefore(first == block || StartsPage(doc, first) ? block : first);
            return true;
        }
        if (!IsHeading(block) || IsHeading(block.previous()))
            continue; // a run of headings is decided by its first
        QTextBlock text = block.next();
        while (IsHeading(text))
            text = text.next();
        if (!text.isValid())
            continue;
        const QRectF head = layout->blockBoundingRect(block);
        const QRectF body = layout->blockBoundingRect(text);
        const double needed = body.top() + std::min(body.height(), 2.2 * head.height());
        if (needed > (PageOf(doc, head.top()) + 1) * pageHeight && !StartsPage(doc, block))
            BreakBefore(block);
    }
    return false;
}

void Paginate(QTextDocument& doc)
{
    // Each pass that returns true splits one table or moves one paragraph on; the
    // limit only guards against a layout that never settles.
    constexpr int kMaxPasses = 500;
    for (int pass = 0; pass < kMaxPasses && PaginatePass(doc); ++pass) { }
}

void PaintPages(QTextDocument& doc, QPdfWriter& writer, double footerSpace)
{
    QPainter painter(&writer);
    const QSizeF page = doc.pageSize();
    const int pages = doc.pageCount();
    QFont footerFont(SansFamily());
    footerFont.setPointSizeF(8);
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -index * page.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, index * page.height(), page.width(), page.height());
        context.palette.setColor(QPalette::Text, kInk);
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();

        const double lineY = page.height() + footerSpace * 0.35;
        painter.setPen(QPen(kRule, writer.resolution() / 200.0));
        painter.drawLine(QPointF(0, lineY), QPointF(page.width(), lineY));
        painter.setFont(footerFont);
        painter.setPen(QColor(0x60, 0x6b, 0x70));
        const QRectF footer(0, lineY, page.width(), footerSpace * 0.65);
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, kFooter);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("Page %1 of %2").arg(index + 1).arg(pages));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || args.size() > 4) {
        std::fprintf(stderr, "usage: make_guide GUIDE.md OUTPUT.pdf [PICTURE_FOLDER]\n");
        return 2;
    }
    if (SansFamily().isEmpty()) {
        // Without a real font every letter would come out as a box.
        std::fprintf(stderr, "make_guide: none of the fonts %s is installed (on Debian: fonts-dejavu-core)\n",
            qPrintable(SansFamilies().join(QStringLiteral(", "))));
        return 1;
    }

    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_guide: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString markdown = QString::fromUtf8(source.readAll());

    // Written through QSaveFile: a run that fails leaves no half-written guide behind
    // for the build to take as up to date.
    QSaveFile output(args[2]);
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "make_guide: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    QPdfWriter writer(&output);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
        QMarginsF(kMarginMm, kMarginMm, kMarginMm, kBottomMarginMm), QPageLayout::Millimeter));
    writer.setTitle(kTitle + QStringLiteral(" User Guide"));
    writer.setCreator(kTitle);

    QTextDocument doc;
    QFont body(SansFamily());
    body.setPointSizeF(10);
    doc.setDefaultFont(body);
    doc.setDocumentMargin(0);
    if (args.size() == 4)
        doc.setBaseUrl(QUrl::fromLocalFile(args[3] + QLatin1Char('/')));
    doc.setMarkdown(markdown);
    StyleBlocks(doc);
    StyleTables(doc);
    const Contents contents = InsertContents(doc);

    doc.documentLayout()->setPaintDevice(&writer);
    const double footerSpace = kFooterMm / 25.4 * kResolution;
    const QRect paintRect = writer.pageLayout().paintRectPixels(kResolution);
    doc.setPageSize(QSizeF(paintRect.width(), paintRect.height() - footerSpace));
    Paginate(doc);
    if (contents.table)
        FillContents(doc, contents);

    PaintPages(doc, writer, footerSpace);
    if (!output.commit()) {
        std::fprintf(stderr, "make_guide: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
