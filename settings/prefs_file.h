#pragma once

// The preferences file: one key=value line per setting, in the folder "Brackenhold"
// of the user's configuration folder, named after the executable ("sundra.prefs").
// No cache: every read reads the file, every write rewrites it. Nothing is reported
// to the caller: an unreadable file reads as empty, an unwritable one is not saved.

#include <QString>

// The full path of the preferences file, or the empty text when it does not exist.
QString PrefFileName();
// The value stored under key (letter case ignored), or the empty text.
QString GetPref(const QString& key);
// Stores value under key: the key's line is updated in place, a new key is appended.
void PutPref(const QString& key, const QString& value);

// The file's name for an executable of the given name: every ".EXE", then every
// ".exe", then every ".Debug" removed, and ".prefs" appended ("Sundra.exe" gives
// "Sundra.prefs").
QString PrefsFileNameFor(const QString& executableName);
