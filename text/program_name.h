#pragma once

#include <QString>

// The program's name as people see it: window titles, the About window, the guide.
// The one place that spells it.
inline QString ProgramName()
{
    return QStringLiteral("Brackenhold Sundra");
}

// The program's id on the desktop: its launcher entry is ApplicationId() + ".desktop",
// and software centres and the session know it by this name.
inline QString ApplicationId()
{
    return QStringLiteral("com.brackenhold.Sundra");
}
