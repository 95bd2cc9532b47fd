#pragma once

// Size and path text helpers: pure functions over texts and numbers.

#include <QString>
#include <QtGlobal>

// A byte count as a whole number with thousands grouping ("1,234,567"),
// followed by " Bytes" when withUnit is true.
QString ToBytes(qint64 bytes, bool withUnit);

// The byte count divided by the unit (1024, 1048576, 1073741824). With decimals the
// value keeps at most two decimals, trailing zeros dropped (1.5, 2); without, it is
// rounded to a whole number. The unit text (" KB", " MB", " GB") follows when asked.
// Values below one start with "0" ("0.47", and "0" when rounded to a whole number).
// Grouping and decimal characters follow the default QLocale.
QString ToKB(qint64 bytes, bool decimals, bool withUnit);
QString ToMB(qint64 bytes, bool decimals, bool withUnit);
QString ToGB(qint64 bytes, bool decimals, bool withUnit);

// The folder part of a path text: trimmed; one trailing separator removed; then cut
// just after the last separator, which is dropped too when dropSeparator is true.
// A text without a separator comes back as it is. The root folder stays the root
// ("/movie.mov" gives "/" either way) rather than becoming the empty text.
QString GetFolderName(const QString& pathText, bool dropSeparator);

// True when a path text can name an item at all: only a non-empty absolute path does.
// A relative text would depend on the folder the program was started in.
bool IsPathReference(const QString& text);

// The platform's separator between the names of a path ("/" on Linux and macOS).
QChar PathSeparator();

// The value of the number a text starts with, as a reader of typed numbers expects:
// leading blanks skipped, an optional sign, digits with an optional fraction and
// exponent ("12abc" gives 12, "2.9" gives 2.9, "abc" and the empty text give 0).
double LeadingNumber(const QString& text);

// LeadingNumber with the fraction dropped (toward zero), held in 64 bits and clamped
// to its range ("2.9" gives 2, "-3.5" gives -3).
qint64 LeadingWholeNumber(const QString& text);
