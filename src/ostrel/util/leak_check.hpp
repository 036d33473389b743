#pragma once

// LeakSanitizer in the sanitizer build (AddressSanitizer's builds run it): whether it is on, and the
// one way to tell it that an object is kept for the life of the process on purpose (a controller
// bridge whose thread is detached, a test's clock that such a bridge reads).
//
//   auto* bridge = kept_for_life(new Backend(cfg, options));

// OSTREL_LEAK_CHECK: this is the sanitizer build (the debug preset: AddressSanitizer with its leak
// check, and UndefinedBehaviorSanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_LEAK_CHECK 1
#endif
#endif

#ifdef OSTREL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace ostrel {

// The heap object `object` points into, and everything it reaches, is never reported as a leak.
template <class T>
T* kept_for_life(T* object) {
#ifdef OSTREL_LEAK_CHECK
    __lsan_ignore_object(object);
#endif
    return object;
}

}  // namespace ostrel
