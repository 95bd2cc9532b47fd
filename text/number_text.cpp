#include "text/number_text.h"

#include <QLocale>

#include <limits>

// One scanner over the text, sign, digits, point, exponent in turn, reads as the
// grammar it follows; cut into parts it would only pass its position around.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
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
    const double value = QLocale::c().toDouble(number, &ok);
    return ok ? value : 0.0;
}

qint64 LeadingWholeNumber(const QString& text)
{
    const double value = LeadingNumber(text);
    // 2^63 as a double; anything at or past it is clamped.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value); // truncates toward zero
}

QString CountOf(qint64 n, const char* noun)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(noun)
        + (n == 1 ? QString() : QStringLiteral("s"));
}
