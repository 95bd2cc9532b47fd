#include "main_window/run_state.h"

bool Aborted = false;
