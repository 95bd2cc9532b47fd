#pragma once

#include "text/path_parts.h" // PathNamesItem, PathNamesFolder, PathNamesFile, FileLength

// How the window reads the path texts of its fields. A text names an item only when
// it is an absolute path; a relative text would depend on where the program was
// started, so it names nothing.

#include <QString>

class QLineEdit;

// The text without one trailing separator; the root folder stays the root.
QString WithoutTrailingSeparator(const QString& text);
// Sets the field's text without one trailing separator (when it has one).
void DropTrailingSeparator(QLineEdit* field);

// The folder part of a file's path, keeping the separator before the name
// ("/home/u/movie.mov" gives "/home/u/").
QString FolderWithSeparator(const QString& filePath);
