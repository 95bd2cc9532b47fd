#pragma once

#include <QLoggingCategory>

// The engine's log: why a copy or a file operation failed, with the system's reason.
// The user sees one message per failed run; this is for whoever looks into it
// (QT_LOGGING_RULES="sundra.engine.debug=true" shows it all).
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
