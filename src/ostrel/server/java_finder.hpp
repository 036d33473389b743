#pragma once

// The Java search: every place a Java runtime may live, each candidate checked by really running
// it with "-version", and the best one chosen. The program never trusts its own PATH (a Java
// installed while it runs is not on it, and some machines name an old Java first), so the
// search also reads the stored environment, the vendors' registry entries and the usual install
// folders.
//
// Where to look is an input: a `Places` description. `linux_places()` describes the running
// system (its environment, the usual JVM folders); `windows_places()` builds the Windows places
// from an environment and a registry, which tests hand in as fakes. No search reads a global
// behind the description's back, so tests never depend on what the machine has installed.
//
// Every call blocks: a probe runs the candidate for up to its time-out (30 s by default), a
// search for the sum of its probes. Keep it off the controller loop (run_blocking on the worker
// pool). The one shared state is the cache of successful probes, under a lock that is never
// held while a child runs.
//
//   std::vector<std::string> report;
//   if (auto java = java_finder::find(21, {21}, {{runtime_dir}}, &report)) run(java->path);

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::java_finder {

// One probed java program.
struct JavaInfo {
    std::string path;     // as probed
    int major = 0;        // 0 when the probe failed
    bool bits64 = false;  // the answer named a 64-bit VM
    std::string version;  // the matched version text, or the reason the probe failed
    std::string source;   // the label of the place it was found at

    // A 64-bit runtime that answered with a version. Says nothing about the version wanted.
    bool usable() const { return major > 0 && bits64; }
};

// The label of the program's own runtimes.
inline constexpr const char* OWN_JAVA = "Velmora's own Java";

// A read-only registry, as the search sees it. Paths below a hive are joined with backslashes.
class Registry {
public:
    enum class Hive { HKLM, HKCU };
    enum class View { DEFAULT, BITS64, BITS32 };
    struct Value {
        bool text = true;  // a string or expandable-string value
        std::string data;  // the value as text (other types in their text form)
    };
    virtual ~Registry() = default;
    virtual bool has_key(Hive hive, const std::string& key, View view) const = 0;
    // None when the key or the value is missing or unreadable.
    virtual std::optional<Value> value(Hive hive, const std::string& key, View view,
                                       const std::string& name) const = 0;
    // The name of sub-key `index` (from 0); none past the last one.
    virtual std::optional<std::string> sub_key(Hive hive, const std::string& key, View view, int index) const = 0;
};

// Where the search looks. Built afresh for every search, so a Java installed a moment ago is found.
struct Places {
    // This program's environment variables, none when unset: JAVA_HOME and PATH (and, for
    // the Windows places, the folders they are built from and what stored values refer to).
    std::function<std::optional<std::string>(const std::string&)> env;
    // The registry; none on a system without one (its places then yield nothing).
    std::shared_ptr<const Registry> registry;
    // Folders searched as <folder>/*/bin/<exe>, each match labelled "folder " + the folder.
    std::vector<std::string> install_dirs;
    std::string exe = "java";   // the program's file name
    char path_separator = ':';  // between PATH entries
    bool windows = false;       // duplicate keys ignore letter case and slash direction
    // The Minecraft Launcher's runtime roots (Windows only).
    std::vector<std::string> launcher_roots;
};

// The running Linux system: its own environment, no registry, the usual JVM folders
// (/usr/lib/jvm, /usr/local/lib/jvm, /opt, ~/.jdks, ~/.sdkman/candidates/java).
Places linux_places();
// The Windows places, from an environment reader and a registry (none: no registry places).
Places windows_places(std::function<std::optional<std::string>(const std::string&)> env,
                      std::shared_ptr<const Registry> registry);

using Candidate = std::pair<std::string, std::string>;  // (label, absolute path)

// Every candidate in search order, without duplicates; only existing files.
std::vector<Candidate> candidates(const std::optional<std::vector<std::string>>& own_runtimes,
                                  const Places& places = linux_places());

// The java files of one folder: <folder>/bin/<exe>, then <folder>/<exe>, those that exist.
std::vector<std::string> java_in(const std::string& folder, const Places& places);

// The stored value of an environment variable for new programs (system, then user).
std::vector<std::string> registry_env(const std::string& name, const Places& places);

// The registry's Java folders: (label, folder) pairs.
std::vector<Candidate> reg_values(const Places& places);

// Runs `path` with "-version" (at most `timeout` seconds) and reads its answer. Always returns a
// record; a failure has major 0 and its reason in `version`. Successes are cached per file and
// modification time; a cached answer starts no process.
JavaInfo probe(const std::string& path, const std::string& source = "", double timeout = 30.0);

// Probes every candidate (the own runtimes first) and chooses: a preferred major first, then
// the lowest major, equal ones in search order. An own runtime with a preferred major ends the
// walk. `report`, when given, gets one line per candidate looked at.
std::optional<JavaInfo> find(int minimum, const std::vector<int>& prefer = {},
                             const std::optional<std::vector<std::string>>& own_runtimes = std::nullopt,
                             std::vector<std::string>* report = nullptr, const Places& places = linux_places());

// Test-only: forgets every cached probe.
void clear_cache_for_tests();

}  // namespace ostrel::java_finder
