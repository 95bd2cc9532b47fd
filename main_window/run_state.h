#pragma once

// The stop request of the running split or join. The window's Stop buttons set it;
// the window clears it before a copy starts and reads it at every stop check.
extern bool Aborted;
