#pragma once

// The join of a set with recovery pieces (join_run.cpp's other half): the pieces there
// copied, the lost ones rebuilt into their places, the file put together checked.

#include "engine/joining/join_output.h"
#include "engine/joining/join_report.h"
#include "engine/sets/set_assessment.h"
#include "engine/work/load_loop.h"

namespace JoinParts {

// The pieces there are copied to their places, each checked against its line; the
// missing and damaged ones are then rebuilt into theirs, and the file put together is
// checked against the whole-file checks. When every piece is there and those checks
// vouch for the pieces as they are, recovery pieces that call one of them damaged
// describe another cut of the file: nothing is rebuilt from them.
RunOutcome JoinRebuilding(SetAssessment& set, JoinOutput& output, JoinReport& report);

} // namespace JoinParts
