#pragma once
// The one place the fast stage 3 asks what the processor has: the table of its pass widths
// (PassWidths in interlace/EngineDetail.h) and whether a merge takes a width's passes.
#include "interlace/EngineDetail.h"

namespace vyrn::detail {

// Whether a merge takes the passes of `width`: the portable ones always; a vector width where the
// merge allows vector instructions (`vector`), LimitVectorWidth allows that width and the
// processor has its instruction set.
bool TakesWidth(VectorWidth width, bool vector);

}  // namespace vyrn::detail
