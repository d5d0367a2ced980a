#pragma once

#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/Executor.h"

namespace qvt {

// Ticks every `seconds` on the current clock, first one `seconds` after subscribing, each on
// `executor` (the main queue when none) carrying the clock's monotonic time. Ticks keep a fixed
// schedule; ticks missed while the executor was busy are skipped, not bunched. It never ends by
// itself: dispose of it or limit it with takeUntil(owner's bag).
//
// Off the main queue only the plain subscription is safe (a handler that holds its owner weakly,
// disposed from the main thread; a tick already running may finish after that). Put deliverOn()
// first before using other operators there.
Signal<double> interval(double seconds, ExecutorPtr executor = nullptr);

}  // namespace qvt
