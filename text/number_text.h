#pragma once

// Numbers read from typed texts, as a person typing them means them, and counts
// written for a person to read.

#include <QString>
#include <QtGlobal>

// The value of the number a text starts with, as a reader of typed numbers expects:
// leading blanks skipped, an optional sign, digits with an optional fraction and
// exponent ("12abc" gives 12, "2.9" gives 2.9, "abc" and the empty text give 0).
double LeadingNumber(const QString& text);

// LeadingNumber with the fraction dropped (toward zero), held in 64 bits and clamped
// to its range ("2.9" gives 2, "-3.5" gives -3).
qint64 LeadingWholeNumber(const QString& text);

// A count with its noun, singular for one and plural otherwise: "1 piece",
// "3 pieces", "0 recovery pieces". `noun` is singular; its plural takes an "s".
QString CountOf(qint64 n, const char* noun);
