/*
 * Defines the engine's log category that its warnings are written to.
 */
#include "engine/files/engine_log.h"

Q_LOGGING_CATEGORY(lcEngine, "sundra.engine")
