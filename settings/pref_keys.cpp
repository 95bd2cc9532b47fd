/*
 * Turns stored preference text into booleans and numbers, and fills in first-run defaults; every
 * read and write goes through GetPref and PutPref, one key per call.
 */
#include "settings/pref_keys.h"

#include "settings/prefs_file.h"
#include "text/number_text.h"

#include <utility>

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool ReadsTrue(const QString& text)
{
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool GetBoolPref(const QString& key)
{
    // An empty or missing value, or any text other than True, reads as false.
    return ReadsTrue(GetPref(key));
}

bool GetBoolPref(const QString& key, bool missing)
{
    const QString value = GetPref(key);
    // Only an empty value falls back to missing; text such as yes still reads as false.
    return value.isEmpty() ? missing : ReadsTrue(value);
}

qint64 GetNumberPref(const QString& key)
{
    return LeadingWholeNumber(GetPref(key));
}

void WriteFirstRunDefaults()
{
    // The first PutPref below creates the file, so later starts return here while that file
    // exists.
    if (!PrefFileName().isEmpty())
        return;
    using namespace PrefKeys;
    const std::pair<QString, QString> defaults[] = {
        {X(), QStringLiteral("-1")},
        {Y(), QStringLiteral("-1")},
        {Remember(), BoolText(false)},
        {SplitFile(), QString()},
        {SplitFolder(), QString()},
        {SizeKind(), QStringLiteral("0")},
        {SplitSame(), BoolText(true)},
        {JoinFile(), QString()},
        {JoinFolder(), QString()},
        {JoinSame(), BoolText(true)},
        {DeletePieces(), BoolText(false)},
        {Trash(), BoolText(true)},
        {Open(), BoolText(true)},
        {Buffer(), QStringLiteral("4")},
        {Alert(), BoolText(true)},
        {AlertDialog(), BoolText(true)},
        {AlertSpeak(), BoolText(false)},
        {AlertSound(), BoolText(true)},
        {Sound(), QStringLiteral("Tink")},
    };
    for (const auto& [key, value] : defaults)
        PutPref(key, value);
}
