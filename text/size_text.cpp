/*
 * Writes byte counts as text in the default locale. ToKB, ToMB and ToGB share InUnit, which
 * divides by the unit and then chooses a rounded whole number or TwoDecimals.
 */
#include "text/size_text.h"

#include <QLocale>

namespace {

QString WholeNumber(double value)
{
    QLocale locale;
    // Clearing OmitGroupSeparator makes grouping appear even when the default locale is set to
    // omit it.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 0);
}

// ",#.##" without its trailing point: at most two decimals, no trailing zeros.
QString TwoDecimals(double value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString s = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    const qsizetype at = s.lastIndexOf(point);
    if (at >= 0) {
        const QString zero = locale.zeroDigit();
        // The size check stops at the decimal point, so "10.00" loses only its fraction: "10.0",
        // then "10.", then "10" below, never "1".
        while (s.endsWith(zero) && s.size() > at + point.size())
            s.chop(zero.size());
        if (s.endsWith(point))
            s.chop(point.size());
    }
    return s;
}

QString InUnit(qint64 bytes, double divisor, SizeDecimals decimals, SizeUnitText unitText, const char* unit)
{
    // 1792 bytes over 1024 give 1.75, written "1.75 KB" with decimals and "2 KB" rounded.
    const double x = static_cast<double>(bytes) / divisor;
    QString s = decimals == SizeDecimals::UpToTwo ? TwoDecimals(x) : WholeNumber(x);
    if (unitText == SizeUnitText::Append)
        s += QLatin1String(unit);
    return s;
}

} // namespace

QString ToBytes(qint64 bytes, SizeUnitText unitText)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString s = locale.toString(bytes);
    if (unitText == SizeUnitText::Append)
        s += QLatin1String(" Bytes");
    return s;
}

QString ToKB(qint64 bytes, SizeDecimals decimals, SizeUnitText unitText)
{
    return InUnit(bytes, 1024.0, decimals, unitText, " KB");
}

QString ToMB(qint64 bytes, SizeDecimals decimals, SizeUnitText unitText)
{
    return InUnit(bytes, 1048576.0, decimals, unitText, " MB");
}

QString ToGB(qint64 bytes, SizeDecimals decimals, SizeUnitText unitText)
{
    return InUnit(bytes, 1073741824.0, decimals, unitText, " GB");
}
