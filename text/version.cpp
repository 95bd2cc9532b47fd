#include "text/version.h"

#ifndef SUNDRA_VERSION_MAJOR
#error "SUNDRA_VERSION_MAJOR is set by the sundra_options target"
#endif
#ifndef SUNDRA_VERSION_MINOR
#error "SUNDRA_VERSION_MINOR is set by the sundra_options target"
#endif

QString FormatVersion(int major, int minor)
{
    // arg() with a field width pads but never cuts: 5 gives "05", 100 stays "100".
    return QString::number(major) + QLatin1Char('.')
        + QStringLiteral("%1").arg(minor, 2, 10, QLatin1Char('0'));
}

QString GetVersionStr()
{
    return FormatVersion(SUNDRA_VERSION_MAJOR, SUNDRA_VERSION_MINOR);
}
