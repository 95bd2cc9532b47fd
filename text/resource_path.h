#pragma once

#include <QString>

// The folder "Resources" beside the folder that holds the running executable:
// <prefix>/bin/sundra looks in <prefix>/Resources, in the build tree as when installed.
QString ResourcesFolder();

// A file of that folder, by name ("help.pdf", "Tink.aiff", "10.png").
QString ResourceFile(const QString& name);
