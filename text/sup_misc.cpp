/*
 * Formats byte counts for people, takes the folder part of path texts and reads the number a typed
 * text starts with, all as functions with no shared state. The size functions go through InUnit,
 * which divides by the unit and then picks a rounded whole number or up to two decimals;
 * LeadingWholeNumber builds on LeadingNumber.
 */
#include "text/sup_misc.h"

#include <QDir>
#include <QLocale>

#include <limits>

namespace {

QString WholeNumber(double value)
{
    QLocale locale;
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
        // "2.00" sheds both zeros and then its point, giving "2"; the size check keeps every digit
        // left of the point, so "10.00" gives "10".
        while (s.endsWith(zero) && s.size() > at + point.size())
            s.chop(zero.size());
        if (s.endsWith(point))
            s.chop(point.size());
    }
    return s;
}

QString InUnit(qint64 bytes, double divisor, bool decimals, bool withUnit, const char* unit)
{
    const double x = static_cast<double>(bytes) / divisor;
    QString s = decimals ? TwoDecimals(x) : WholeNumber(x);
    if (withUnit)
        s += QLatin1String(unit);
    return s;
}

} // namespace

QString ToBytes(qint64 bytes, bool withUnit)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString s = locale.toString(bytes);
    if (withUnit)
        s += QLatin1String(" Bytes");
    return s;
}

QString ToKB(qint64 bytes, bool decimals, bool withUnit)
{
    return InUnit(bytes, 1024.0, decimals, withUnit, " KB");
}

QString ToMB(qint64 bytes, bool decimals, bool withUnit)
{
    return InUnit(bytes, 1048576.0, decimals, withUnit, " MB");
}

QString ToGB(qint64 bytes, bool decimals, bool withUnit)
{
    return InUnit(bytes, 1073741824.0, decimals, withUnit, " GB");
}

bool IsPathReference(const QString& text)
{
    return !text.isEmpty() && QDir::isAbsolutePath(text);
}

QChar PathSeparator()
{
    return QDir::separator();
}

QString GetFolderName(const QString& pathText, bool dropSeparator)
{
    const QChar sep = PathSeparator();
    QString p = pathText.trimmed();
    if (p.isEmpty())
        return p;
    const bool rooted = p.startsWith(sep);
    if (p.endsWith(sep))
        p.chop(1);
    // With "/a/b/": the chop gives "/a/b", the last separator is at index 2, truncation keeps
    // "/a/", and dropSeparator yields "/a". "/movie.mov" drops to the empty text and is set back
    // to "/" by the rooted check.
    const qsizetype last = p.lastIndexOf(sep);
    if (last >= 0) {
        p.truncate(last + 1);
        if (dropSeparator)
            p.chop(1);
    }
    // On a POSIX system the root folder is named by the separator alone.
    if (p.isEmpty() && rooted)
        p = sep;
    return p;
}

double LeadingNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    QString number;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        number += text.at(i++);
    const auto isDigit = [&](qsizetype k) {
        return k < n && text.at(k) >= QLatin1Char('0') && text.at(k) <= QLatin1Char('9');
    };
    // Digits are counted over both the whole part and the fraction, so ".5" reads as 0.5 while
    // ".", "-" and "+." read as 0.
    qsizetype digits = 0;
    while (isDigit(i)) {
        number += text.at(i++);
        ++digits;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        number += QLatin1Char('.');
        ++i;
        while (isDigit(i)) {
            number += text.at(i++);
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    // An exponent joins the number only when it has at least one digit, so "3e" and "3e+x" stay 3
    // and "3e2x" gives 300.
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        qsizetype k = i + 1;
        QString exponent = QStringLiteral("e");
        if (k < n && (text.at(k) == QLatin1Char('-') || text.at(k) == QLatin1Char('+')))
            exponent += text.at(k++);
        if (isDigit(k)) {
            while (isDigit(k))
                exponent += text.at(k++);
            number += exponent;
        }
    }
    bool ok = false;
    // The C locale reads "." as the point whatever the user's locale is; a number it rejects gives
    // 0.
    const double value = QLocale::c().toDouble(number, &ok);
    return ok ? value : 0.0;
}

qint64 LeadingWholeNumber(const QString& text)
{
    const double value = LeadingNumber(text);
    // 2^63 as a double; anything at or past it is clamped.
    constexpr double kLimit = 9223372036854775808.0;
    // 2^63 is exact in a double but the qint64 maximum is not, and converting a double at or past
    // 2^63 to qint64 is undefined, hence the clamp; -2^63 is exactly the minimum.
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value); // truncates toward zero
}
