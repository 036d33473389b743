#include "alloc_hooks.hpp"

#include <cstdlib>
#include <new>

namespace ostrel::testing::alloc_hooks {
thread_local bool fail_next = false;
thread_local bool counting = false;
thread_local std::size_t count = 0;
}  // namespace ostrel::testing::alloc_hooks

namespace hooks = ostrel::testing::alloc_hooks;

void* operator new(std::size_t n) {
    if (hooks::fail_next) {
        hooks::fail_next = false;
        throw std::bad_alloc();
    }
    if (hooks::counting) ++hooks::count;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Every form the library may call (std::stable_sort's buffer takes the nothrow one): each
// allocation and its release must come from the same pair, or the sanitizer build reports a
// mismatch.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
