#pragma once

// The maker's addresses and copyright: the one place that holds them. The Help
// menu's Website command and the About window read them from here.

#include "text/program_name.h"

#include <QString>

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
