#pragma once

// The maker's name, addresses and copyright: the one place that holds them. The Help
// menu's Website command and the About window read them from here.

#include <QString>

inline QString ProgramName()
{
    return QStringLiteral("Brackenhold Sundra");
}

inline QString MakerWebsite()
{
    return QStringLiteral("https://brackenhold.com/sundra");
}

inline QString MakerEmail()
{
    return QStringLiteral("sundra@brackenhold.com");
}

inline QString MakerCopyright()
{
    return QStringLiteral("Copyright © 2026 Brackenhold. All rights reserved.");
}
