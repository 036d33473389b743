#pragma once

// Fake `java` programs for the Java search: small shell scripts written at run time. Each prints
// a given answer to standard error (and optionally to standard output) and, when asked, appends
// a line to a counter file every time it runs, so a test sees how often it was started.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ostrel/server/java_finder.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// The answer of a Java 21 64-bit runtime to "-version".
inline constexpr const char* JAVA21_ANSWER =
    "openjdk version \"21.0.5\" 2024-10-15\nOpenJDK Runtime Environment (build 21.0.5+11)\n"
    "OpenJDK 64-Bit Server VM (build 21.0.5+11, mixed mode, sharing)\n";

// The 64-bit answer of a runtime of `major` ("17.0.9", "25.0.1", ...).
inline std::string java_answer(int major) {
    return "openjdk version \"" + std::to_string(major) + ".0.1\" 2024-10-15\nOpenJDK 64-Bit Server VM\n";
}

inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Writes an executable script at `file` that prints `err` to standard error and `out` to standard
// output; with a `counter`, it appends one line to that file at every run. `extra` is shell code
// run after the answer (a sleep, say).
inline std::filesystem::path write_java(const std::filesystem::path& file, const std::string& err,
                                        const std::string& out = "", const std::filesystem::path& counter = {},
                                        const std::string& extra = "") {
    std::filesystem::create_directories(file.parent_path());
    write_file(file.string() + ".err.txt", err);
    write_file(file.string() + ".out.txt", out);
    std::string script = "#!/bin/sh\n";
    if (!counter.empty()) script += "echo run >> " + shell_quoted(counter.string()) + "\n";
    script += "cat " + shell_quoted(file.string() + ".err.txt") + " >&2\n";
    script += "cat " + shell_quoted(file.string() + ".out.txt") + "\n";
    script += extra;
    write_file(file, script);
    ::chmod(file.c_str(), 0755);
    return file;
}

// Places that find nothing: the Java search sees only the own runtime under ROOT.
inline java_finder::Places no_places() {
    java_finder::Places p;
    p.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    return p;
}

}  // namespace ostrel::testing
