#pragma once

#include <QString>

// The version text shown to the user: the major number in decimal, ".", and the minor
// number with at least two digits (1.05, 2.12, 1.00, 1.100). Nothing else is shown.
QString FormatVersion(int major, int minor);

// The program's own version text, from the numbers fixed when it was built.
QString GetVersionStr();
