#pragma once

#include <QString>

// The program's name as people see it: window titles, the About window, the guide.
// The one place that spells it.
inline QString ProgramName()
{
    return QStringLiteral("Brackenhold Sundra");
}
