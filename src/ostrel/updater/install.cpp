/*
 * Writes a shell script that performs an update after the app has ended, and starts it detached.
 * `install` checks the package's place and content and collects paths and versions in
 * ScriptValues; `update_script` puts them into the SH_HELPER template. The script waits for the
 * given process, backs up the program folder, runs the installer, mirrors the backup back if that
 * fails, and leaves its outcome in result.json in the work folder. The process it waits for must
 * end in time, since the script gives up once its polls run out.
 */
#include "ostrel/updater/install.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ostrel/platform/process.hpp"
#include "ostrel/updater/download.hpp"
#include "ostrel/updater/manifest.hpp"
#include "ostrel/updater/updater_log.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"

namespace fs = std::filesystem;

namespace ostrel::updater {

// Every value the script needs stands once at the top, between single quotes; the steps only
// ever expand the variables, so no value is read as shell text.
const std::string_view SH_HELPER =
    R"SH(# Velmora updater: runs after the app has closed. Written by the app; safe to delete afterwards.
# No "set -e": a failing command never ends this script; each step tests what it needs.
PID=__PID__
INSTALLER=__INSTALLER__
APP=__APP__
RESTART=__RESTART__
BACKUP=__BACKUP__
RESULT=__RESULT__
PENDING=__PENDING__
PENDING_JSON=__PENDING_JSON__
LOG=__LOG__
FROM=__FROM__
TO=__TO__
COPY=__COPY__
WAIT_POLLS=__WAIT_POLLS__

# Both copies leave out the streamer's data: the data folders directly under the program folder
# and the data files at any depth (excluded files are also safe from the mirror's deletions).
copy_tree() {
    "$COPY" -a __XD__ __XF__ "$@"
}

# A process that has ended (a zombie included) is not alive.
alive() {
    [ -r "/proc/$1/stat" ] || return 1
    state=$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

json_text() {
    printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"
}

# The result for the next start, through a temporary file and a rename; then the marker goes. The
# temporary name is ours: whatever stands there goes first, so a link there is never written through.
Done() {
    rm -f -- "$RESULT.tmp" 2>/dev/null
    {
        printf '\357\273\277{\n'
        printf '  "ok": %s,\n' "$1"
        printf '  "from": %s,\n' "$(json_text "$FROM")"
        printf '  "to": %s,\n' "$(json_text "$TO")"
        printf '  "message": %s,\n' "$(json_text "$2")"
        printf '  "time": "%s"\n' "$(date +%Y-%m-%dT%H:%M:%S)"
        printf '}'
    } > "$RESULT.tmp" && mv -f -- "$RESULT.tmp" "$RESULT"
    rm -f -- "$PENDING" 2>/dev/null
}

restart() {
    (cd -- "$APP" && exec setsid "$RESTART") </dev/null >/dev/null 2>&1 &
}

n=0
while [ "$n" -lt "$WAIT_POLLS" ] && alive "$PID"; do
    sleep 0.5
    n=$((n + 1))
done
if alive "$PID"; then
    Done false "The app did not close; nothing was changed."
    exit 1
fi

rm -rf -- "$BACKUP"
mkdir -p -- "$BACKUP"
copy_tree "$APP/" "$BACKUP/" </dev/null >/dev/null 2>&1
code=$?
# rsync: 0 copied, 24 some source files vanished meanwhile.
if [ "$code" -ne 0 ] && [ "$code" -ne 24 ]; then
    Done false "Could not back up the current version; nothing was changed."
    restart
    exit 1
fi

printf '\357\273\277%s\n' "$PENDING_JSON" > "$PENDING"

"$INSTALLER" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS "/LOG=$LOG" </dev/null >/dev/null 2>&1
code=$?
if [ "$code" -eq 0 ]; then
    Done true "Updated."
else
    copy_tree --delete "$BACKUP/" "$APP/" </dev/null >/dev/null 2>&1
    back=$?
    if [ "$back" -eq 0 ] || [ "$back" -eq 24 ]; then
        Done false "The installer failed (code $code); the previous version was restored."
    else
        Done false "The installer failed (code $code) and the previous version could not be restored completely (copy error $back). Install the update again."
    fi
fi
restart
exit 0
)SH";

namespace {

// Limits how long `install` waits for the script when `wait` is set.
constexpr double MAX_WAIT_S = 600.0;

// Whether `inner` lies below `outer`, both resolved, compared component by component.
bool below(const fs::path& inner, const fs::path& outer) {
    // Comparing components keeps neighbours apart: /w/1.2/p lies below /w, but /w2/p does not,
    // though its text starts the same.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    // Something must be left over: a path equal to `outer`, with or without a trailing separator,
    // is not below it.
    return i != inner.end() && !i->empty();
}

}  // namespace

std::string shell_quote(std::string_view value) {
    // Between single quotes the shell expands nothing, so only the quote itself needs care: it's
    // becomes 'it'\''s', which closes the string, adds an escaped quote and opens it again.
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string update_script(const ScriptValues& v, const ScriptOptions& options) {
    std::string xd, xf;
    for (auto name : USER_DATA) {
        if (!xd.empty()) xd += ' ';
        // For rsync the leading slash ties the name to the top of the copied tree and the trailing
        // one limits it to folders. Each option is quoted on its own, because the template needs
        // the list as separate words.
        xd += shell_quote("--exclude=/" + std::string(name) + "/");
    }
    for (auto name : USER_FILES) {
        if (!xf.empty()) xf += ' ';
        xf += shell_quote("--exclude=" + std::string(name));
    }
    // One poll is 0.5 s, rounded up: 10.2 s gives 20.4, so 21 polls. Zero or a negative time gives
    // 0 polls, and the script then tests the process once and gives up if it is still alive.
    const long polls = std::lround(std::ceil(std::max(0.0, options.close_wait_s) / 0.5));
    // The order of the rows does not matter, as no key is the start of another: __PENDING__ does
    // not match at __PENDING_JSON__. A new placeholder in the template needs a row here, or it
    // stays in the script as it stands.
    const std::vector<std::pair<std::string_view, std::string>> table = {
        {"__PENDING_JSON__", shell_quote(v.pending_json)},
        {"__INSTALLER__", shell_quote(v.installer.string())},
        {"__WAIT_POLLS__", std::to_string(polls)},
        {"__RESTART__", shell_quote(v.restart.string())},
        {"__PENDING__", shell_quote(v.pending.string())},
        {"__BACKUP__", shell_quote(v.backup.string())},
        {"__RESULT__", shell_quote(v.result.string())},
        {"__FROM__", shell_quote(v.from)},
        {"__COPY__", shell_quote(options.copy_tool)},
        {"__PID__", std::to_string(v.pid)},
        {"__APP__", shell_quote(v.app.string())},
        {"__LOG__", shell_quote(v.log.string())},
        {"__TO__", shell_quote(v.to)},
        {"__XD__", xd},
        {"__XF__", xf},
    };
    // One pass: a value is never searched again, so one holding another placeholder's name stays.
    std::string out;
    out.reserve(SH_HELPER.size() + 1024);
    std::size_t at = 0;
    while (at < SH_HELPER.size()) {
        const std::size_t next = SH_HELPER.find("__", at);
        if (next == std::string_view::npos) break;
        out.append(SH_HELPER.substr(at, next - at));
        at = next;
        bool replaced = false;
        for (const auto& [key, value] : table) {
            if (SH_HELPER.substr(at, key.size()) == key) {
                out += value;
                at += key.size();
                replaced = true;
                break;
            }
        }
        // Not a known placeholder: the two underscores are kept and the scan moves past them, so
        // the loop cannot stall.
        if (!replaced) {
            out += "__";
            at += 2;
        }
    }
    // Copies what follows the last placeholder, which the loop leaves behind when it breaks.
    out.append(SH_HELPER.substr(std::min(at, SH_HELPER.size())));
    return out;
}

// The script writes this to pending.json just before the installer runs and removes it in Done, so
// it stays behind when the script is cut off in between.
Json pending_marker(const Release& rel, const std::string& current, const fs::path& package) {
    Json marker = Json::object();
    marker["from"] = current;
    marker["to"] = rel.version;
    marker["package"] = package.string();
    marker["size"] = rel.size;
    marker["sha256"] = rel.sha256;
    marker["file"] = rel.file;
    return marker;
}

fs::path install(const fs::path& package, const Release& rel, const std::string& current,
                 const fs::path& app_dir, const fs::path& restart, std::optional<pid_t> pid,
                 const std::optional<fs::path>& work_dir, bool wait, const ScriptOptions& options) {
    const fs::path work = work_dir ? *work_dir : updates_dir();
    // Links and ".." are resolved first, so a link inside the work folder that points elsewhere is
    // judged by its target.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(package));
    if (!below(resolved, fs::weakly_canonical(fs::absolute(work))))
        throw UpdateError("Only packages downloaded by the updater can be installed.");
    // Reads the whole file again, as it may have changed since the download; a file that cannot be
    // read throws filesystem_error instead of UpdateError.
    if (!verify_file(resolved, rel))
        throw UpdateError("The package changed after it was downloaded. Refused.");
    // The package here is a program run with the installer's switches.
    fs::permissions(resolved, fs::perms::owner_all, fs::perm_options::replace);

    ScriptValues v;
    // No pid, or 0, stands for this process. A caller that sets `wait` has to pass another
    // process's id, or the script would wait for this process while it waits for the script.
    v.pid = pid && *pid != 0 ? *pid : ::getpid();
    v.installer = resolved;
    v.app = app_dir;
    v.restart = restart;
    // One backup per version being replaced; the script empties the folder before it copies.
    v.backup = work / "rollback" / current;
    v.result = work / "result.json";
    v.pending = work / "pending.json";
    v.pending_json = dump_line(pending_marker(rel, current, resolved), true);
    v.log = work / rel.version / "install.log";
    v.from = current;
    v.to = rel.version;

    const fs::path script = work / "run_update.sh";
    write_atomic(script, update_script(v, options), 0700);
    const pid_t child = platform::start_detached({"/bin/sh", script.string()}, work, true);
    if (wait) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(MAX_WAIT_S);
        while (platform::pid_running(child)) {
            // Running out of time ends only the wait: the script is not stopped and may still
            // finish the update.
            if (std::chrono::steady_clock::now() > deadline)
                throw std::system_error(std::make_error_code(std::errc::timed_out), "the update script");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    logger().warning("Update to %s: the updater takes over when the app closes", rel.version);
    return script;
}

}  // namespace ostrel::updater
