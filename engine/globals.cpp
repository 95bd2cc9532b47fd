/*
 * Defines the single process-wide Aborted flag, which starts out false.
 */
#include "engine/globals.h"

bool Aborted = false;
