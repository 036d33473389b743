#pragma once

// The local Paper server of one folder: the Java it runs on. No Asio here: window code includes
// this header (the setup guide calls find_java off the loop).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/server/java_finder.hpp"

namespace ostrel::server_proc {

// The program's own portable Java 21: runtime/java21 under ROOT.
std::filesystem::path JAVA_RUNTIME();

// The Java that runs the game servers: 21 or newer, 21 preferred, the own runtime first. The
// path of the chosen java, or none. `report`, when given, gets one line per candidate looked at.
// Blocks for as long as the search probes (up to 30 s per candidate).
std::optional<std::string> find_java(std::vector<std::string>* report = nullptr,
                                     const java_finder::Places& places = java_finder::linux_places());

// The major version of `java`, 0 when it is not a usable 64-bit runtime.
int java_major(const std::string& java);

}  // namespace ostrel::server_proc
