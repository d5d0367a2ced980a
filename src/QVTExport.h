#pragma once

// The library is compiled with hidden visibility: only what carries QVT_EXPORT is in the shared
// library's dynamic symbol table. Mark public classes (so their out-of-line members, vtables and
// type information are reachable, and a host may subclass a delegate) and public free functions:
//
//   class QVT_EXPORT QVTThing { ... };
//   QVT_EXPORT void QVTDoSomething();
//
// The same attribute in the host's compile is harmless, so there is no import variant.
#if defined(__GNUC__) || defined(__clang__)
#define QVT_EXPORT __attribute__((visibility("default")))
#else
#define QVT_EXPORT
#endif
