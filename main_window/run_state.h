#pragma once

#include <atomic>

// The stop request of the running split or join. The window's Stop buttons set it;
// the window clears it before a copy starts, and the copy, which runs on a thread of
// its own, reads it at every stop check.
extern std::atomic<bool> Aborted;
