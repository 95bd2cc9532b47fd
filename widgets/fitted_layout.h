#pragma once

// The windows are laid out in fixed positions for the reference font (the one Qt
// gives without a desktop theme, 9 pt). With a larger desktop font or scale, a window
// grows in proportion, everything together, until every caption reads whole; at the
// reference font nothing moves.

#include <QSize>

class QWidget;

// The room a control's caption takes in its font: a label's text, a check box's box
// and text, a button's text with its margins; an invalid QSize() for other controls
// and empty captions.
QSize CaptionRoom(const QWidget* control);

// Grows the window's direct children (positions and sizes) and its fixed size by the
// factor that makes every caption fit. Safe to call again after a text changed: it
// always scales from the geometry first laid out.
void FitCaptions(QWidget* window);
