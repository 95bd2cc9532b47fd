#pragma once

#include <QString>

// Moves one file (never a folder) into the user's Trash. True only when the file
// really arrived in a Trash folder; otherwise it stays where it was.
bool MoveFileToTrash(const QString& path);
