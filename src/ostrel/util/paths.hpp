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

// The platform's local application data folder, our stand-in for the Windows one: LOCALAPPDATA
// when it is set and not empty (tests set it), else $XDG_DATA_HOME, else $HOME/.local/share.
// Always absolute (a relative setting is taken from the working folder); read at each call,
// nothing is created.
std::filesystem::path local_app_data();

}  // namespace ostrel
