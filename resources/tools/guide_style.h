#pragma once

// The house style of the user guide: the fonts, and the look that StyleBlocks and
// StyleTables give a QTextDocument read from Markdown before it is typeset.

#include <QColor>
#include <QString>
#include <QStringList>

class QTextDocument;
class QTextTable;
class QTextTableCell;
class QTextCursor;

inline constexpr int kResolution = 300; // dots per inch of the PDF's coordinate system

// Block spacing is given in pixels of 1/96 inch, which the layout scales to the PDF's
// resolution; horizontal margins and table margins are not scaled, so they go through Px.
inline constexpr double kCssDpi = 96.0;
constexpr double Px(double cssPixels)
{
    return cssPixels * kResolution / kCssDpi;
}

inline const QColor kInk(0x21, 0x21, 0x21);
inline const QColor kHeadingInk(0x1f, 0x4e, 0x5f);
inline const QColor kRule(0x9e, 0xae, 0xb6);

// The sans-serif faces the guide can be set in, in order of preference.
QStringList SansFamilies();
// The first of them that is installed, or the empty text when there is none.
QString SansFamily();

// Headings, paragraphs, lists, code, notes and pictures outside tables.
void StyleBlocks(QTextDocument& doc);
// Every table: ruled, full width, columns sized by their content, and its cells.
void StyleTables(QTextDocument& doc);
// The cells of one table: smaller text, the header row bold on a tinted ground.
void StyleCells(QTextTable* table);

// A cursor that selects all the text of a cell.
QTextCursor CellText(const QTextTableCell& cell);
