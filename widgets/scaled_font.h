#pragma once

#include <QFont>

// The windows' font sizes are given against a 13-point system font, the size their
// layouts were drawn for. These keep the same proportions against the system font
// of the desktop the program runs on, so text fits the controls' fixed areas.
double ScaledPointSize(double sizeOn13);
QFont ScaledFont(const QFont& base, double sizeOn13);
