#pragma once

// The whole reactive core; see docs/reactive.md.
#include "Platform/Reactive/DelegateProxy.h"
#include "Platform/Reactive/Disposable.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Interval.h"
#include "Platform/Reactive/Property.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Reactive/Subject.h"
