#pragma once

// What assistive technology is told about controls whose plain Qt description says too
// little: a slider whose value has a unit ("4 MB", not "4"), a pop-up without a label
// of its own, and the lines that separate the panes (separators, not unnamed frames).

#include <QString>

class QComboBox;
class QFrame;
class QLabel;
class QSlider;

// The slider's value reads as the number followed by `unit` ("4 MB"), through the
// accessible value and the description, both kept up to date.
void ReadValueWithUnit(QSlider* slider, const QString& unit);

// The pop-up is read by its accessible name, its chosen item as its value. (On Linux
// Qt reads a pop-up's chosen item as its name and leaves the name to a label; a
// pop-up without a label would be announced as "Bytes".)
void NameByAccessibleName(QComboBox* popup);

// The line is reported as a separator. Plain QFrame lines (HLine, VLine) are; this
// also names it, for tools that list every object by its name.
void MarkAsSeparator(QFrame* line, const QString& name);

// A line that shows figures ("13 pieces", "4.7 MB", "40%") is read as them: its text
// is its accessible name, and `what` ("Number of pieces") its description.
void ShowsFigures(QLabel* label, const QString& what);
// Shows new figures on such a line and tells assistive technology that its name
// changed, so that a screen reader can say them.
void SetFigures(QLabel* label, const QString& text);

// The text a slider set up by ReadValueWithUnit reads for its value.
QString ValueWithUnit(const QSlider* slider);
