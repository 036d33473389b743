#pragma once

#include <filesystem>

namespace ostrel {

// The installation folder: the folder that holds the running program. Computed once on first
// use from /proc/self/exe; every file of the installation (config.json, state, logs, servers)
// lies under it.
const std::filesystem::path& ROOT();

// Test-only: points ROOT at another folder. Each test process (one per test case under ctest)
// sets its own temporary ROOT so tests never share files.
void set_root_for_tests(const std::filesystem::path& root);

}  // namespace ostrel
