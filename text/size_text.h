#pragma once

// Byte counts written for people: whole bytes with grouping, or KB, MB and GB.

#include <QString>
#include <QtGlobal>

// Whether a size text keeps up to two decimals or is rounded to a whole number.
enum class SizeDecimals { Whole, UpToTwo };
// Whether the unit's name (" Bytes", " KB", ...) follows the number.
enum class SizeUnitText { Omit, Append };

// A byte count as a whole number with thousands grouping ("1,234,567"),
// followed by " Bytes" when asked.
QString ToBytes(qint64 bytes, SizeUnitText unitText);

// The byte count divided by the unit (1024, 1048576, 1073741824). With decimals the
// value keeps at most two decimals, trailing zeros dropped (1.5, 2); without, it is
// rounded to a whole number. The unit text (" KB", " MB", " GB") follows when asked.
// Values below one start with "0" ("0.47", and "0" when rounded to a whole number).
// Grouping and decimal characters follow the default QLocale.
QString ToKB(qint64 bytes, SizeDecimals decimals, SizeUnitText unitText);
QString ToMB(qint64 bytes, SizeDecimals decimals, SizeUnitText unitText);
QString ToGB(qint64 bytes, SizeDecimals decimals, SizeUnitText unitText);
