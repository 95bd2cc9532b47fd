/*
 * Defines the shared stop flag, which starts cleared.
 */
#include "main_window/run_state.h"

std::atomic<bool> Aborted {false};
