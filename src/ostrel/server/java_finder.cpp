/*
 * Finds the Java installations on a Linux or Windows machine, asks them for their version and
 * picks the one to run the server with. A Places value says where to look, so one search serves
 * both systems. candidates() turns it into an ordered list of existing files without duplicates,
 * probe() runs one of them with -version, and find() walks the list, stopping early once the
 * program's own Java fits. Good answers are kept in a process-wide cache behind a mutex, so a
 * repeated search starts a process just for files that are new, changed or failed before.
 */
#include "ostrel/server/java_finder.hpp"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "ostrel/platform/process.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/util/scan.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::java_finder {
namespace fs = std::filesystem;
namespace {

const log::Logger& logger() {
    static const log::Logger log("java");
    return log;
}

// A registry key to search for Java folders. `depth` is how many levels of sub-keys walk() goes
// down from it (1: the key and its direct sub-keys), and `value_names` are the values that hold a
// folder.
struct VendorKey {
    const char* key;
    int depth;
    std::vector<std::string> value_names;
};

const std::vector<VendorKey>& vendor_keys() {
    static const std::vector<VendorKey> keys = {
        {"SOFTWARE\\Eclipse Adoptium", 4, {"Path"}},
        {"SOFTWARE\\Eclipse Foundation", 4, {"Path"}},
        {"SOFTWARE\\AdoptOpenJDK", 4, {"Path"}},
        {"SOFTWARE\\Microsoft\\JDK", 4, {"Path"}},
        {"SOFTWARE\\JavaSoft\\JDK", 1, {"JavaHome"}},
        {"SOFTWARE\\JavaSoft\\Java Runtime Environment", 1, {"JavaHome"}},
        {"SOFTWARE\\Azul Systems\\Zulu", 1, {"InstallationPath"}},
    };
    return keys;
}

constexpr const char* UNINSTALL_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* SYSTEM_ENV_KEY = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* USER_ENV_KEY = "Environment";

const std::vector<std::string> VENDOR_DIRS = {"Eclipse Adoptium", "Java",   "Microsoft",   "Zulu",
                                              "BellSoft",         "Amazon Corretto", "Semeru", "OpenJDK",
                                              "AdoptOpenJDK",     "Eclipse Foundation"};

// An unset variable, an empty one and a Places without an environment look alike to the callers.
std::string env_or_empty(const Places& places, const std::string& name) {
    if (!places.env) return {};
    return places.env(name).value_or("");
}

// str.strip() then str.strip('"').
std::string unquote(std::string_view text) {
    // Outer blanks go first and quotes second, so blanks inside the quotes stay: ` "C:\Java" `
    // becomes C:\Java.
    std::string s = py_strip(text);
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == '"') ++b;
    while (e > b && s[e - 1] == '"') --e;
    return s.substr(b, e - b);
}

// n separators give n + 1 parts, empty ones included: "/a::/b" split at ':' gives "/a", "" and
// "/b". Callers have to skip the empty part themselves.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Works on the text of the path: "/opt/jdk/../jre" becomes "/opt/jre". Symbolic links are not
// resolved, so two links to one Java remain two paths. If no absolute path can be formed, the path
// is normalised as given.
fs::path absolute_normal(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec) abs = fs::path(path);
    return abs.lexically_normal();
}

// The paths matching base joined with `parts`, where a part with '*' matches names as a shell
// pattern (names beginning with a dot only when the pattern does), in directory order.
void glob_into(const fs::path& base, const std::vector<std::string>& parts, std::size_t i,
               std::vector<std::string>& out) {
    std::error_code ec;
    // All parts are used up. Existence is tested here, which is why the plain parts below can be
    // joined unchecked.
    if (i == parts.size()) {
        if (fs::exists(base, ec)) out.push_back(base.string());
        return;
    }
    const std::string& part = parts[i];
    if (part.find_first_of("*?[") == std::string::npos) {
        glob_into(base / part, parts, i + 1, out);
        return;
    }
    if (!fs::is_directory(base, ec)) return;
    // An error while listing ends the loop and keeps what was found so far, so an unreadable
    // folder does not stop the search.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (::fnmatch(part.c_str(), name.c_str(), FNM_PERIOD) == 0) glob_into(base / name, parts, i + 1, out);
    }
}

// An empty base is refused because the pattern would then match below the working folder. The
// order is that of text, not of numbers: "jdk-21" comes before "jdk-17", but "jdk-9" before both.
// find() ranks by major version later, so this order matters among equal ones.
std::vector<std::string> glob_sorted_descending(const std::string& base, const std::vector<std::string>& parts) {
    std::vector<std::string> found;
    if (base.empty()) return found;
    glob_into(fs::path(base), parts, 0, found);
    std::sort(found.begin(), found.end(), std::greater<>());
    return found;
}

// os.path.expandvars: %NAME%, ${NAME} and $NAME replaced from this program's environment; a name
// it does not have stays as written.
std::string expand_vars(const std::string& s, const Places& places) {
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        if (!places.env) return std::nullopt;
        return places.env(name);
    };
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    std::string out;
    std::size_t i = 0;
    // One pass from left to right. An inserted value is not scanned again, so a value that
    // contains a name cannot cause a loop. With ROOT set to /opt, "%ROOT%/jre" becomes "/opt/jre".
    while (i < s.size()) {
        const char c = s[i];
        if (c == '%') {
            const auto end = s.find('%', i + 1);
            // A sign without its partner ends the expansion and the rest is copied as it stands:
            // "100%" stays "100%".
            if (end == std::string::npos) {
                out += s.substr(i);
                break;
            }
            // "%%" stands for a single percent sign.
            if (end == i + 1) {
                out += '%';
                i = end + 1;
                continue;
            }
            const std::string name = s.substr(i + 1, end - i - 1);
            // The copied piece includes both signs, so an unknown %FOO% stays whole.
            if (auto v = lookup(name)) out += *v;
            else out += s.substr(i, end - i + 1);
            i = end + 1;
        } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '{') {
            const auto end = s.find('}', i + 2);
            if (end == std::string::npos) {
                out += s.substr(i);
                break;
            }
            const std::string name = s.substr(i + 2, end - i - 2);
            if (auto v = lookup(name)) out += *v;
            else out += s.substr(i, end - i + 1);
            i = end + 1;
        } else if (c == '$') {
            // This form has no closing sign, so the name runs as far as name_char allows: in
            // "$HOME/bin" it ends before the slash. A "$" with no name after it stays.
            std::size_t end = i + 1;
            while (end < s.size() && name_char(s[end])) ++end;
            if (end == i + 1) {
                out += c;
                ++i;
                continue;
            }
            const std::string name = s.substr(i + 1, end - i - 1);
            if (auto v = lookup(name)) out += *v;
            else out += s.substr(i, end - i);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Goes depth first: the key's own values, then each sub-key with one level less. Sub-keys are
// asked for by index from 0 until there is none, so the results follow the registry's own order.
void walk(const Registry& reg, Registry::Hive root, const std::string& sub, Registry::View view, int depth,
          const std::vector<std::string>& value_names, std::vector<std::string>& out) {
    if (!reg.has_key(root, sub, view)) return;
    for (const auto& name : value_names) {
        auto v = reg.value(root, sub, view, name);
        // A value that is not text, or is blank after stripping, names no folder.
        if (!v || !v->text) continue;
        std::string t = py_strip(v->data);
        if (!t.empty()) out.push_back(std::move(t));
    }
    if (depth <= 0) return;
    for (int index = 0;; ++index) {
        auto child = reg.sub_key(root, sub, view, index);
        if (!child) break;
        walk(reg, root, sub + "\\" + *child, view, depth - 1, value_names, out);
    }
}

// \b(JDK|JRE|Java|OpenJDK|Temurin|Corretto|Zulu)\b in any letter case: one whole word of the
// name (a run of \w characters) is one of these. A plain scan of outside text (util/scan.hpp).
bool is_java_program_name(const std::string& name) {
    static constexpr std::string_view WORDS[] = {"jdk",     "jre",      "java", "openjdk",
                                                 "temurin", "corretto", "zulu"};
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Whole runs are compared, so "Java SE" matches, while "JavaScript Tools" and "jdk17" do not:
    // there the word is part of a longer run.
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t end = scan::run_end(name, at, scan::word_char);
        if (end == at) {
            ++at;
            continue;
        }
        std::string word = name.substr(at, end - at);
        std::transform(word.begin(), word.end(), word.begin(), lower);
        if (std::find(std::begin(WORDS), std::end(WORDS), word) != std::end(WORDS)) return true;
        at = end;
    }
    return false;
}

// The first existing executable `exe` along this program's PATH (absolute entries only).
std::optional<std::string> which(const Places& places) {
    for (const auto& entry : split(env_or_empty(places, "PATH"), places.path_separator)) {
        if (entry.empty() || !fs::path(entry).is_absolute()) continue;
        const fs::path p = fs::path(entry) / places.exe;
        // A file without execute permission is passed over and the search goes on along the PATH.
        if (is_file(p) && ::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return std::nullopt;
}

// ---- the probe cache --------------------------------------------------------------------------

std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

// The good answers of probe(), by cache_key(). Read and changed under cache_mutex().
std::map<std::string, JavaInfo>& cache() {
    static std::map<std::string, JavaInfo> ok;
    return ok;
}

// The file's absolute, lexically normal path, "|" and its modification time to the nanosecond;
// none when the file cannot be examined.
std::optional<std::string> cache_key(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so the time is that of the file behind a link. An update that
    // changes it yields a new key and with that a new probe.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return absolute_normal(path).string() + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Windows line ends (and lone carriage returns) read as single newlines, as text mode does.
std::string universal_newlines(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // "a\r\nb\rc" becomes "a\nb\nc": the newline after a carriage return is skipped so that it
    // does not count twice.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A number too large for an int stops at INT_MAX instead of wrapping: "99999999999" gives
// 2147483647. Empty text gives 0.
int to_int(const std::string& digits) {
    long long v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range || v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

std::string whole_seconds(double timeout) {
    const double r = std::nearbyint(timeout);
    if (!std::isfinite(r)) return std::to_string(timeout);
    return std::to_string(static_cast<long long>(r));
}

}  // namespace

// ---- places -------------------------------------------------------------------------------------

Places linux_places() {
    Places p;
    p.env = [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
    p.install_dirs = {"/usr/lib/jvm", "/usr/local/lib/jvm", "/opt"};
    // A home folder that is not absolute would make these relative to the working folder.
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute()) {
        p.install_dirs.push_back((fs::path(home) / ".jdks").string());
        p.install_dirs.push_back((fs::path(home) / ".sdkman" / "candidates" / "java").string());
    }
    p.exe = "java";
    p.path_separator = ':';
    p.windows = false;
    return p;
}

Places windows_places(std::function<std::optional<std::string>(const std::string&)> env,
                      std::shared_ptr<const Registry> registry) {
    Places p;
    p.env = std::move(env);
    p.registry = std::move(registry);
    // Reads through p.env, because `env` has been moved from by now.
    const auto var = [&](const char* name) { return p.env ? p.env(name).value_or("") : std::string(); };
    // A set, since several of these variables may name the same folder. It also means that the
    // folders are searched in text order, not in the order written here.
    std::set<std::string> bases = {var("ProgramW6432"), var("ProgramFiles"), var("ProgramFiles(x86)"),
                                   "C:\\Program Files"};
    // An unset folder variable names no place (joined with a sub-folder it would name a folder
    // relative to the working folder).
    if (const auto local = var("LOCALAPPDATA"); !local.empty()) bases.insert((fs::path(local) / "Programs").string());
    // Unset variables went in as "" and would give vendor folders relative to the working folder.
    bases.erase("");
    for (const auto& base : bases)
        for (const auto& vendor : VENDOR_DIRS) p.install_dirs.push_back((fs::path(base) / vendor).string());
    if (const auto appdata = var("APPDATA"); !appdata.empty())
        p.launcher_roots.push_back((fs::path(appdata) / ".minecraft" / "runtime").string());
    if (const auto local = var("LOCALAPPDATA"); !local.empty())
        p.launcher_roots.push_back((fs::path(local) / "Packages" / "Microsoft.4297127D64EC6_8wekyb3d8bbwe" /
                                    "LocalCache" / "Local" / "runtime")
                                       .string());
    p.exe = "java.exe";
    p.path_separator = ';';
    p.windows = true;
    return p;
}

std::vector<std::string> java_in(const std::string& folder, const Places& places) {
    // The folder may be a Java home or the bin folder itself, so for /opt/jdk both
    // /opt/jdk/bin/java and /opt/jdk/java are tried, in this order.
    const fs::path dir(unquote(folder));
    std::vector<std::string> found;
    for (const fs::path& p : {dir / "bin" / places.exe, dir / places.exe})
        if (is_file(p)) found.push_back(p.string());
    return found;
}

// Reads a variable as the registry stores it now, which can differ from the copy this program
// inherited at its start. The machine's value comes before the user's, and they are returned
// separately, not joined.
std::vector<std::string> registry_env(const std::string& name, const Places& places) {
    std::vector<std::string> values;
    if (!places.registry) return values;
    const Registry& reg = *places.registry;
    const std::pair<Registry::Hive, const char*> parts[] = {{Registry::Hive::HKLM, SYSTEM_ENV_KEY},
                                                            {Registry::Hive::HKCU, USER_ENV_KEY}};
    for (const auto& [hive, key] : parts) {
        auto v = reg.value(hive, key, Registry::View::DEFAULT, name);
        if (v && v->text && !v->data.empty()) values.push_back(expand_vars(v->data, places));
    }
    return values;
}

// Yields folders, not executables; candidates() looks inside them. Both registry views are read
// because 32-bit and 64-bit programs can register under separate trees. The same folder may come
// out several times, and candidates() drops the repeats.
std::vector<Candidate> reg_values(const Places& places) {
    std::vector<Candidate> out;
    if (!places.registry) return out;
    const Registry& reg = *places.registry;
    using H = Registry::Hive;
    using V = Registry::View;
    for (const auto& [hive, abbrev] : {std::pair{H::HKLM, "HKLM"}, std::pair{H::HKCU, "HKCU"}}) {
        for (const V view : {V::BITS64, V::BITS32}) {
            for (const auto& row : vendor_keys()) {
                std::vector<std::string> found;
                walk(reg, hive, row.key, view, row.depth, row.value_names, found);
                const std::string label = std::string("registry ") + abbrev + "\\" + row.key;
                for (auto& f : found) out.emplace_back(label, std::move(f));
            }
            if (!reg.has_key(hive, UNINSTALL_KEY, view)) continue;
            for (int index = 0;; ++index) {
                auto entry = reg.sub_key(hive, UNINSTALL_KEY, view, index);
                if (!entry) break;
                const std::string key = std::string(UNINSTALL_KEY) + "\\" + *entry;
                if (!reg.has_key(hive, key, view)) continue;
                auto display = reg.value(hive, key, view, "DisplayName");
                // Among the installed programs the display name decides: without one of the Java
                // words in it, the entry's folder is not looked at.
                if (!display || !is_java_program_name(display->data)) continue;
                auto location = reg.value(hive, key, view, "InstallLocation");
                if (!location) continue;
                std::string folder = py_strip(location->data);
                if (!folder.empty()) out.emplace_back("installed programs: " + display->data, std::move(folder));
            }
        }
    }
    return out;
}

// The order matters twice: the first source to name a file gives it its label, and find() keeps
// this order among equal major versions. The program's own runtimes come first, which lets find()
// stop before it runs the others.
std::vector<Candidate> candidates(const std::optional<std::vector<std::string>>& own_runtimes, const Places& places) {
    std::vector<Candidate> list;
    std::set<std::string> seen;
    const auto add = [&](const std::string& src, const std::string& path) {
        if (path.empty()) return;
        const fs::path abs = absolute_normal(path);
        std::string key = abs.string();
        // Windows paths are compared without regard to letter case or kind of slash:
        // "C:/Java/bin/java.exe" and "c:\java\bin\java.exe" share one key. The path that is listed
        // keeps its own spelling.
        if (places.windows) {
            std::replace(key.begin(), key.end(), '/', '\\');
            key = py_lower(key);
        }
        if (seen.count(key) || !is_file(abs)) return;
        seen.insert(key);
        list.emplace_back(src, abs.string());
    };

    if (own_runtimes)
        for (const auto& folder : *own_runtimes)
            for (const auto& p : java_in(folder, places)) add(OWN_JAVA, p);

    // The inherited JAVA_HOME is tried first, then the stored ones; if they agree, add() keeps
    // one.
    std::vector<std::string> homes{env_or_empty(places, "JAVA_HOME")};
    for (auto& v : registry_env("JAVA_HOME", places)) homes.push_back(std::move(v));
    for (const auto& home : homes)
        if (!home.empty())
            for (const auto& p : java_in(home, places)) add("JAVA_HOME", p);

    for (const auto& [label, folder] : reg_values(places))
        for (const auto& p : java_in(folder, places)) add(label, p);

    // "*" stands for one folder level, so /usr/lib/jvm/java-17/bin/java matches and a Java nested
    // one level deeper does not.
    for (const auto& dir : places.install_dirs)
        for (const auto& p : glob_sorted_descending(dir, {"*", "bin", places.exe})) add("folder " + dir, p);

    // A relative entry (an empty one means the working folder) is skipped: a java found relative
    // to wherever the program happens to run would otherwise be run by the probe.
    const auto add_path_list = [&](const std::string& value, const std::string& label) {
        for (const auto& entry : split(value, places.path_separator)) {
            if (py_strip(entry).empty()) continue;
            const std::string folder = unquote(entry);
            if (folder.empty() || !fs::path(folder).is_absolute()) continue;
            add(label, (fs::path(folder) / places.exe).string());
        }
    };
    add_path_list(env_or_empty(places, "PATH"), "PATH");
    for (const auto& stored : registry_env("Path", places)) add_path_list(stored, "current system PATH");

    // The PATH walk above has usually listed this file already, and add() then ignores it.
    if (auto p = which(places)) add("PATH", *p);

    // The launcher's folders are laid out for Windows, as "windows-x64" in the pattern shows.
    if (!places.windows) return list;

    for (const auto& root : places.launcher_roots)
        for (const auto& p :
             glob_sorted_descending(root, {"java-runtime-*", "windows-x64", "java-runtime-*", "bin", places.exe}))
            add("Minecraft Launcher's Java", p);
    return list;
}

// ---- probe and choice ---------------------------------------------------------------------------

namespace {

struct JavaVersionText {
    std::string whole;  // `version "..."` with both quotes
    std::string major;  // the first number
    std::string minor;  // the number after its dot, empty when none
};

// `version "(\d+)(?:\.(\d+))?[^"]*"` in a child's answer, scanned by hand: the answer is
// outside text of any length (see util/scan.hpp).
std::optional<JavaVersionText> java_version_in(std::string_view answer) {
    static constexpr std::string_view KEY = "version \"";
    // In `openjdk version "17.0.2"` whole is `version "17.0.2"`, major "17" and minor "0"; for
    // `version "21"` minor stays empty.
    for (std::size_t at = answer.find(KEY); at != std::string_view::npos; at = answer.find(KEY, at + 1)) {
        const std::size_t first = at + KEY.size();
        const std::size_t first_end = scan::run_end(answer, first, scan::digit);
        // Quoted text that does not start with a digit is no version; the search goes on with the
        // next match.
        if (first_end == first) continue;
        const std::size_t close = answer.find('"', first_end);
        if (close == std::string_view::npos) return std::nullopt;  // no later start can close either
        JavaVersionText v{std::string(answer.substr(at, close - at + 1)),
                      std::string(answer.substr(first, first_end - first)), {}};
        if (first_end < close && answer[first_end] == '.') {
            const std::size_t minor_end = scan::run_end(answer, first_end + 1, scan::digit);
            v.minor = std::string(answer.substr(first_end + 1, minor_end - first_end - 1));
        }
        return v;
    }
    return std::nullopt;
}

}  // namespace

// A failure is returned, not thrown: major is 0 and `version` carries the reason, which find()
// puts into its report. Failures are not cached, so a Java that did not answer in time is asked
// again on the next search.
JavaInfo probe(const std::string& path, const std::string& source, double timeout) {
    const auto failed = [&](std::string reason) { return JavaInfo{path, 0, false, std::move(reason), source}; };
    // Taken before Java runs. If the file is replaced meanwhile, the answer is stored under the
    // old time, and the next call sees the new time and asks again.
    const auto key = cache_key(path);
    if (!key) return failed("missing");
    {
        std::lock_guard lock(cache_mutex());
        if (auto it = cache().find(*key); it != cache().end()) {
            JavaInfo hit = it->second;
            // One file can be reached under different labels, so the caller's label replaces the
            // stored one unless it is empty.
            if (!source.empty()) hit.source = source;
            return hit;
        }
    }

    // The lock is not held here, since the child may take the whole time-out. Two threads may
    // therefore probe the same file at once; the later one just overwrites the entry.
    const auto run = platform::run_captured({path, "-version"}, timeout);
    if (!run.started) return failed("cannot run (" + run.error + ")");
    if (run.timed_out) return failed("did not answer within " + whole_seconds(timeout) + " s");

    // Java prints its -version text to standard error, so that comes first and its version is the
    // one found if both streams hold one.
    const std::string answer =
        universal_newlines(decode_utf8_replacing(run.err)) + universal_newlines(decode_utf8_replacing(run.out));
    const auto version = java_version_in(answer);
    if (!version) return failed("unexpected answer: " + first_chars(py_strip(answer), 120));

    int major = to_int(version->major);
    // The old numbering puts the real version second: "1.8.0" gives 1 and 8, hence Java 8, while
    // "17.0.2" keeps 17.
    if (major == 1 && !version->minor.empty()) major = to_int(version->minor);
    // A 64-bit virtual machine says so in its -version text; without these words the Java counts
    // as 32-bit.
    const bool bits64 = answer.find("64-Bit") != std::string::npos || answer.find("64-bit") != std::string::npos;
    JavaInfo info{path, major, bits64, version->whole, source};
    {
        std::lock_guard lock(cache_mutex());
        cache()[*key] = info;
    }
    return info;
}

// Probes the candidates in order, keeps the usable ones from `minimum` up and returns the best, or
// none if nothing fits. `report` gets a line for each Java probed, failed ones included; those
// after an early stop do not appear in it.
std::optional<JavaInfo> find(int minimum, const std::vector<int>& prefer,
                             const std::optional<std::vector<std::string>>& own_runtimes,
                             std::vector<std::string>* report, const Places& places) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto preferred = [&](int major) { return std::find(prefer.begin(), prefer.end(), major) != prefer.end(); };
    std::vector<JavaInfo> found;
    for (const auto& [label, path] : candidates(own_runtimes, places)) {
        JavaInfo info = probe(path, label);
        if (report) {
            std::string line = label + ": " + path + " -> ";
            if (info.major != 0) {
                line += "Java " + std::to_string(info.major);
                if (!info.bits64) line += " (32-bit)";
            } else {
                line += info.version;
            }
            report->push_back(std::move(line));
        }
        if (info.usable() && info.major >= minimum) {
            // Worked out before `info` is moved from. Just an own Java of a preferred version ends
            // the walk; after any other match a better one may still follow.
            const bool ends_walk = preferred(info.major) && label == OWN_JAVA;
            found.push_back(std::move(info));
            if (ends_walk) break;
        }
    }
    if (found.empty()) return std::nullopt;
    // Preferred versions come first, then the lowest major. With prefer {21} and 25, 17 and 21
    // found, the keys are (1,25), (1,17) and (0,21), so 21 wins; without it, 17 would. The order
    // inside `prefer` has no effect, and the stable sort keeps the candidates' order among equals.
    std::stable_sort(found.begin(), found.end(), [&](const JavaInfo& a, const JavaInfo& b) {
        return std::pair(preferred(a.major) ? 0 : 1, a.major) < std::pair(preferred(b.major) ? 0 : 1, b.major);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const JavaInfo& chosen = found.front();
    // Said once per choice: the setup guide looks again every 2 s, and the same line each time
    // would bury the log.
    {
        static std::mutex said_mutex;
        static std::string said;
        // The search time is left out of the comparison because it differs from run to run. Only
        // the last choice is remembered, so a change to another Java and back is logged both
        // times.
        const std::string now = std::to_string(chosen.major) + '\n' + chosen.path + '\n' + chosen.source;
        std::lock_guard lock(said_mutex);
        if (now != said) {
            said = now;
            logger().debug("Java %d for the server: %s (%s, %.1f s)", chosen.major, chosen.path, chosen.source,
                           seconds);
        }
    }
    return chosen;
}

void clear_cache_for_tests() {
    // Clears the answers; the last logged choice in find() stays remembered.
    std::lock_guard lock(cache_mutex());
    cache().clear();
}

}  // namespace ostrel::java_finder
