/*
 * Turns the command line's size and piece-count texts into byte counts. ParseSize checks the whole
 * text against one pattern and scales the number by its unit. PieceSizeForCount computes a size by
 * arithmetic and lets PieceCount confirm it.
 */
#include "cli/cli_arguments.h"

#include "engine/pieces/piece_files.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

std::optional<qint64> ParseSize(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*(b|k|kb|kib|m|mb|mib|g|gb|gib)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // Only the unit's first letter counts, so "k", "kb" and "kib" all mean KB, and no unit means
    // bytes.
    const QChar unit = match.captured(2).isEmpty() ? QLatin1Char('b') : match.captured(2).at(0).toLower();
    const SizeUnit kind = unit == QLatin1Char('k') ? SizeUnit::KB
        : unit == QLatin1Char('m')                 ? SizeUnit::MB
        : unit == QLatin1Char('g')                 ? SizeUnit::GB
                                                   : SizeUnit::Bytes;
    const double bytes = std::floor(number * static_cast<double>(UnitBytes(kind)));
    // Refuses "0" (0 bytes) and anything too large for a qint64 before the cast.
    if (bytes < 1 || bytes >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return static_cast<qint64>(bytes);
}

std::optional<qint64> PieceSizeForCount(qint64 length, qint64 pieces)
{
    if (pieces < 2 || length < 1)
        return std::nullopt;
    // floor(length / size) + 1 == pieces: the smallest size with length / size below
    // pieces is floor(length / pieces) + 1; it fits when it still leaves pieces - 1.
    const qint64 size = length / pieces + 1;
    // PieceCount has the last word: a count the length cannot reach gives nothing.
    if (PieceCount(length, size) != pieces)
        return std::nullopt;
    return size;
}
