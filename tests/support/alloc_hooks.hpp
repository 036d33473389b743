#pragma once

// The global operator new of the test programs that compile alloc_hooks.cpp: a thread can count its
// own allocations, or make its next one fail as on a machine out of memory.

#include <cstddef>

namespace ostrel::testing::alloc_hooks {

// Set on a thread: its next allocation throws std::bad_alloc (and the flag falls back).
extern thread_local bool fail_next;
// Set on a thread: its allocations are counted in `count`.
extern thread_local bool counting;
extern thread_local std::size_t count;

}  // namespace ostrel::testing::alloc_hooks
