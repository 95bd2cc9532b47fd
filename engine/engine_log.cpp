/*
 * Defines the engine's Qt logging category, named sundra.engine.
 */
#include "engine/engine_log.h"

Q_LOGGING_CATEGORY(lcEngine, "sundra.engine")
