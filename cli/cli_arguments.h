#pragma once

// Reading the command line's numbers as a person means them.

#include <QString>
#include <QtGlobal>

#include <optional>

// A piece size: a number, optionally with a fraction, then optionally a unit counted
// as the window counts it: B, K or KB (1024), M or MB (1048576), G or GB (1073741824),
// letter case ignored, a space allowed before it ("100MB", "100M", "1.5 GB", "4096").
// The bytes are rounded down; nothing for a text that is not such a size, or below 1.
std::optional<qint64> ParseSize(const QString& text);

// The smallest piece size that cuts `length` bytes into exactly `pieces` pieces, as the
// split counts them (floor(length / size) + 1); nothing when no size does.
std::optional<qint64> PieceSizeForCount(qint64 length, qint64 pieces);
