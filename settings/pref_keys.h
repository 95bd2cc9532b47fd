#pragma once

// The preference keys, their text forms and the first-run defaults.

#include <QString>

namespace PrefKeys {
inline QString X()
{
    return QStringLiteral("prefX");
}
inline QString Y()
{
    return QStringLiteral("prefY");
}
inline QString Remember()
{
    return QStringLiteral("prefRemember");
}
inline QString SplitFile()
{
    return QStringLiteral("prefSplitFile");
}
inline QString SplitFolder()
{
    return QStringLiteral("prefSplitFolder");
}
inline QString SizeKind()
{
    return QStringLiteral("prefSizeKind");
}
inline QString SplitSame()
{
    return QStringLiteral("prefSplitSame");
}
inline QString JoinFile()
{
    return QStringLiteral("prefJoinFile");
}
inline QString JoinFolder()
{
    return QStringLiteral("prefJoinFolder");
}
inline QString JoinSame()
{
    return QStringLiteral("prefJoinSame");
}
inline QString DeletePieces()
{
    return QStringLiteral("prefDeletePieces");
}
inline QString Trash()
{
    return QStringLiteral("prefTrash");
}
inline QString Open()
{
    return QStringLiteral("prefOpen");
}
inline QString Buffer()
{
    return QStringLiteral("prefBuffer");
}
inline QString Alert()
{
    return QStringLiteral("Alert");
}
inline QString AlertDialog()
{
    return QStringLiteral("AlertDialog");
}
inline QString AlertSpeak()
{
    return QStringLiteral("AlertSpeak");
}
inline QString AlertSound()
{
    return QStringLiteral("AlertSound");
}
inline QString Sound()
{
    return QStringLiteral("Sound");
}
// Whether a split writes the checksum file. Not among the first-run lines: a file
// without it reads as on.
inline QString Checksums()
{
    return QStringLiteral("prefChecksums");
}
// How many recovery pieces a split writes: 0 (none), 1, 2, 3, 4, 5 or 10. Not among
// the first-run lines: a file without it reads as 0.
inline QString Recovery()
{
    return QStringLiteral("prefRecovery");
}
} // namespace PrefKeys

// "True" or "False".
QString BoolText(bool value);
// True exactly when the text equals "True", letter case ignored.
bool ReadsTrue(const QString& text);
// GetPref(key) read as a boolean.
bool GetBoolPref(const QString& key);
// GetPref(key) read as a boolean, `missing` when the key has no value.
bool GetBoolPref(const QString& key, bool missing);
// GetPref(key) read as a whole number: its leading number, 0 when there is none.
qint64 GetNumberPref(const QString& key);

// At start-up: when there is no preferences file, writes the nineteen first-run
// values in their order; otherwise writes nothing.
void WriteFirstRunDefaults();
