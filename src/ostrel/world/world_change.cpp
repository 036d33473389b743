#include "ostrel/world/world_change.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/world/folder_move.hpp"
#include "ostrel/world/install_stage.hpp"
#include "ostrel/world/logs.hpp"
#include "ostrel/world/world_reset.hpp"

namespace fs = std::filesystem;

namespace ostrel::world {

namespace {

// Settles wait for one another; the folders with a change running in this process are theirs.
std::mutex settle_mu;
std::mutex claims_mu;
std::set<fs::path> claims;  // under claims_mu
WorldChange::Step settle_step;  // under settle_mu

fs::path claim_key(const fs::path& dir) {
    std::error_code ec;
    const fs::path key = fs::weakly_canonical(dir, ec);
    return ec ? dir.lexically_normal() : key;
}

bool claimed(const fs::path& dir) {
    std::lock_guard lock(claims_mu);
    return claims.count(claim_key(dir)) != 0;
}

std::string folder_name(const fs::path& dir) {
    const fs::path clean = dir.lexically_normal();
    return (clean.has_filename() ? clean.filename() : clean.parent_path().filename()).string();
}

fs::path part_of(const fs::path& folder) { return folder.parent_path() / (folder.filename().string() + ".part"); }

// Something at `p`, a dangling link included.
bool there(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

bool has_control(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !has_control(name);
}

// "<level>_YYYY-MM-DD_HH-MM-SS" and its two other forms; the kind, or none.
std::optional<KeepKind> keep_kind(const std::string& keep, const std::string& level) {
    const auto stamp_at = [&](const std::string& s, std::size_t at) {
        static const char shape[] = "dddd-dd-dd_dd-dd-dd";
        if (s.size() < at + sizeof shape - 1) return false;
        for (std::size_t i = 0; i + 1 < sizeof shape; ++i) {
            const char c = s[at + i];
            if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
        }
        return true;
    };
    constexpr std::size_t STAMP = 19;
    const std::string head = level + "_";
    const std::string replaced = "_replaced_" + head;
    if (keep.starts_with(replaced) && keep.size() == replaced.size() + STAMP && stamp_at(keep, replaced.size()))
        return KeepKind::Discard;
    if (!keep.starts_with(head) || !stamp_at(keep, head.size())) return std::nullopt;
    const std::string rest = keep.substr(head.size() + STAMP);
    if (rest.empty()) return KeepKind::Backup;
    if (rest == "_before_restore") return KeepKind::BeforeRestore;
    return std::nullopt;
}

std::string level_of(const fs::path& dir) {
    const fs::path file = dir / "server.properties";
    if (!there(file)) return "world";
    const auto props = read_server_properties(file);
    const auto it = props.find("level-name");
    return it == props.end() || it->second.empty() ? "world" : it->second;
}

// Where a change stands, as its record says (see the header).
enum class Phase { Swap, Back, Return, Forward, Cross };
constexpr const char* PHASES[] = {"swap", "back", "return", "forward", "cross"};

struct Record {
    std::string keep;
    std::vector<std::string> out;  // the world folders that move out (those there were)
    std::vector<std::string> in;   // the world folders whose copies (<name>.part) move in
    std::string what;              // what came in, for the log
    bool discard = false;          // the replaced world was to go (KeepKind::Discard)
    std::optional<Phase> phase;    // none: a record of an earlier version
    bool in_backups = false;       // the kept folder is backups/<server>/<keep> (an earlier version's)
};

void write_record(const fs::path& file, const Record& r) {
    Json j = Json::object();
    j["backup"] = r.what;
    j["keep"] = r.keep;
    j["out"] = r.out;
    j["in"] = r.in;
    j["state"] = PHASES[static_cast<int>(r.phase.value_or(Phase::Swap))];
    j["kept"] = r.in_backups ? "backups" : "server";
    fs_step("write", file);
    write_atomic(file, dump_indented(j));
}

// A record refused; the text says why.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A real folder or nothing at `p`; else refused, naming what is there.
void real_folder_or_absent(const fs::path& p) {
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(p, ec).type();
    if (type == fs::file_type::not_found || type == fs::file_type::directory) return;
    if (type == fs::file_type::symlink) throw Refused(p.string() + " is a link");
    throw Refused(p.string() + " is no folder");
}

// Reads and checks the record against what a change of this folder's level writes.
Record read_record(const fs::path& dir, const fs::path& file) {
    Json j;
    try {
        j = parse_json(read_own_file(file, SMALL_FILE_MB));
    } catch (const fs::filesystem_error& e) {
        throw Refused(unreadable_text(e));
    } catch (const std::exception& e) {
        throw Refused(std::string("it is no JSON: ") + e.what());
    }
    if (!j.is_object()) throw Refused("it is no JSON object");
    const auto text = [&](const char* key) {
        if (!j.contains(key) || !j[key].is_string()) throw Refused(std::string("no text \"") + key + "\"");
        std::string s = j[key].get<std::string>();
        if (has_control(s)) throw Refused(std::string("\"") + key + "\" holds a control character");
        return s;
    };
    const std::string level = level_of(dir);
    if (const std::string problem = level_name_problem(level); !problem.empty())
        throw Refused("the level-name of server.properties " + problem);
    const std::vector<std::string> allowed = level_folder_names(level);
    const auto names = [&](const char* key) {
        if (!j.contains(key) || !j[key].is_array()) throw Refused(std::string("no list \"") + key + "\"");
        std::vector<std::string> out;
        for (const Json& n : j[key]) {
            if (!n.is_string() || std::find(allowed.begin(), allowed.end(), n.get<std::string>()) == allowed.end())
                throw Refused(std::string("a name in \"") + key + "\" that is none of the world folders " +
                              allowed[0] + ", " + allowed[1] + ", " + allowed[2]);
            if (std::find(out.begin(), out.end(), n.get<std::string>()) != out.end())
                throw Refused(std::string("a name twice in \"") + key + "\"");
            out.push_back(n.get<std::string>());
        }
        return out;
    };
    Record r{text("keep"), names("out"), names("in"), text("backup"), false, std::nullopt, false};
    const auto kind = keep_kind(r.keep, level);
    if (!kind) throw Refused("\"keep\" is no kept folder of the world " + level);
    r.discard = *kind == KeepKind::Discard;
    if (j.contains("state")) {
        const std::string state = text("state");
        const auto* at = std::find(std::begin(PHASES), std::end(PHASES), state);
        if (at == std::end(PHASES)) throw Refused("\"state\" is none of this program's");
        r.phase = static_cast<Phase>(at - std::begin(PHASES));
        const std::string kept = j.contains("kept") ? text("kept") : "server";
        if (kept != "server" && kept != "backups") throw Refused("\"kept\" is neither server nor backups");
        r.in_backups = kept == "backups";
    }
    // The backups folder itself may lead to another disk; the server's own folder in it may not.
    const fs::path mine = backups_of(dir);
    if (fs::is_symlink(fs::symlink_status(mine))) throw Refused(mine.string() + " is a link");
    for (const fs::path& p : {mine / r.keep, part_of(mine / r.keep), dir / r.keep}) real_folder_or_absent(p);
    for (const auto& n : allowed) {
        real_folder_or_absent(part_of(dir / n));
        real_folder_or_absent(mine / r.keep / n);
    }
    return r;
}

// ---- the lock across processes --------------------------------------------------------------------

std::string holder_of(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string pid = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid.empty() ? "unknown" : pid;
}

// The waits for another program's change; end_change_waits() ends them for good (the program closes).
std::mutex waits_mu;
std::condition_variable waits_cv;
bool waits_ended = false;  // under waits_mu

// Opens the lock file of a change, as the program's other state files are: whatever is not a plain
// file at its name (a link, a pipe) goes unfollowed and the file is made anew; a folder there is
// named with what to do. On a folder that cannot be written (a read-only disk) a lock file a killed
// change left is opened to read: the lock works all the same, though it cannot be removed.
int open_lock(const fs::path& file) {
    for (int tries = 0;; ++tries) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw ResetError(file.string() + " is a folder where the lock file of world changes goes; nothing was "
                             "changed. Remove that folder, then try again.");
        if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && tries < 3) {
            if (::unlink(file.c_str()) != 0 && errno != ENOENT)
                throw ResetError("Cannot remove " + file.string() + ", which is no lock file (" + std::strerror(errno) +
                                 "); nothing was changed. Remove it, then try again.");
            continue;
        }
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) return fd;
        if (errno == ELOOP && tries < 3) continue;  // a link put there meanwhile
        const int err = errno;
        throw ResetError("Cannot open the lock file " + file.string() + " (" + std::strerror(err) + "); nothing was " +
                         "changed. " +
                         (err == EROFS || err == EACCES || err == EPERM
                              ? "The server folder cannot be written: make it writable, then try again."
                              : "Check the server folder, then try again."));
    }
}

// Waits for the lock of `fd` until it is taken (true) or the waits are ended (false).
bool wait_for_lock(int fd) {
    for (;;) {
        {
            std::unique_lock lock(waits_mu);
            // flock has no time-out: the lock is tried again while the close is awaited.
            if (waits_cv.wait_for(lock, std::chrono::milliseconds(200), [] { return waits_ended; })) return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) {
            const int err = errno;
            ::close(fd);
            throw ResetError("Cannot lock a world change's lock file (" + std::string(std::strerror(err)) + ").");
        }
    }
}

// Takes the lock file of `dir` and returns its descriptor. `wait`: waits for another holder to let
// go (saying so once) or for end_change_waits(); else throws ResetError while one holds it.
int take_lock(const fs::path& dir, bool wait) {
    const fs::path file = dir / CHANGE_LOCK;
    bool said = false;
    for (;;) {
        const int fd = open_lock(file);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            const std::string holder = holder_of(fd);
            if (err != EWOULDBLOCK || !wait) {
                ::close(fd);
                if (err != EWOULDBLOCK)
                    throw ResetError("Cannot lock " + file.string() + " (" + std::strerror(err) +
                                     "); nothing was changed.");
                throw ChangeBusy("A world change of " + dir.string() + " runs in another program (process " + holder +
                                 "); nothing was changed. Try again once it has ended.");
            }
            if (!said)
                logger().warning("Waiting for the world change of %s in another program (process %s) to end",
                                 dir.string(), holder);
            said = true;
            if (!wait_for_lock(fd)) {
                ::close(fd);
                throw ResetError("Stopped waiting for the world change of " + dir.string() +
                                 " in another program (process " + holder +
                                 "): the program is closing. Nothing was changed.");
            }
        }
        // A holder removes the file as it lets go: a lock on a removed file locks nothing.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                // The pid is only for the words of a waiting process (and a lock opened to read has none).
            }
            return fd;
        }
        ::close(fd);
    }
}

void let_go_lock(const fs::path& dir, int fd) {
    if (fd < 0) return;
    ::unlink((dir / CHANGE_LOCK).c_str());
    ::close(fd);
}

// ---- the disk of a change, step by step -----------------------------------------------------------

// A change's folders as its record names them, and the steps of each state on them. Every step is
// one rename inside the server folder or the backups folder, or a crash-safe move, so each state's
// steps can be run again after a kill at any instant and end the same.
struct Disk {
    fs::path dir;
    fs::path file;  // the record
    Record r;
    WorldChange::Step on_step;

    fs::path keep() const { return r.in_backups ? crossed() : dir / r.keep; }
    fs::path crossed() const { return backups_of(dir) / r.keep; }
    fs::path live(const std::string& n) const { return dir / n; }
    fs::path kept(const std::string& n) const { return keep() / n; }
    fs::path part(const std::string& n) const { return part_of(dir / n); }
    bool moves_out(const std::string& n) const { return std::find(r.out.begin(), r.out.end(), n) != r.out.end(); }
    bool comes_in(const std::string& n) const { return std::find(r.in.begin(), r.in.end(), n) != r.in.end(); }
    // The replaced world's folder `n` is still in place: it was to move out and is not kept.
    bool old_in_place(const std::string& n) const { return there(live(n)) && moves_out(n) && !there(kept(n)); }
    // Every copy that comes in is whole: staged, or in place.
    bool copies_whole() const {
        return !r.in.empty() && std::all_of(r.in.begin(), r.in.end(), [&](const std::string& n) {
                   return there(part(n)) || (there(live(n)) && !old_in_place(n));
               });
    }
    // The swap ended: every folder moved out is kept, every copy is in place.
    bool swapped_whole() const {
        return std::all_of(r.out.begin(), r.out.end(),
                           [&](const std::string& n) { return there(kept(n)); }) &&
               std::none_of(r.in.begin(), r.in.end(), [&](const std::string& n) { return there(part(n)); }) &&
               std::all_of(r.in.begin(), r.in.end(), [&](const std::string& n) { return there(live(n)); });
    }
    // Running `p`'s steps moves or removes a folder in the world's place.
    bool moves_in_place(Phase p) const {
        const auto names = level_folder_names(level);
        const auto any = [&](auto&& f) { return std::any_of(names.begin(), names.end(), f); };
        switch (p) {
            case Phase::Cross:
                return false;
            case Phase::Forward:
                return any(
                    [&](const std::string& n) { return old_in_place(n) || (comes_in(n) && there(part(n))); });
            case Phase::Back:
                if (any([&](const std::string& n) { return there(live(n)) && !old_in_place(n); }))
                    return true;
                [[fallthrough]];
            default:
                return any([&](const std::string& n) { return moves_out(n) && there(kept(n)); });
        }
    }
    std::string level;

    void say(const char* step, const fs::path& p) const {
        if (on_step) on_step(step, p);
    }
    void set(Phase p) {
        r.phase = p;
        write_record(file, r);
    }
    void move(const fs::path& from, const fs::path& to) const {
        if (r.in_backups)
            move_folder(from, to);
        else
            rename_folder(from, to);
    }
    // Garbage of the change (set-aside folders, staged copies, an empty kept folder): what cannot go
    // is named in `left`, never fatal.
    void drop(const fs::path& p, std::vector<std::string>& left) const {
        try {
            remove_folder(p);
        } catch (const std::exception& e) {
            left.push_back(p.string() + " (" + e.what() + ")");
        }
    }

    // back: what stands in the world's place and is not the replaced world steps aside.
    void back() {
        for (const auto& n : level_folder_names(level)) {
            if (!there(live(n)) || old_in_place(n)) continue;
            remove_folder(part(n));
            rename_folder(live(n), part(n));
        }
        sync_folder(dir);
        set(Phase::Return);
    }
    // return: the kept folders come back; the names of those that did.
    std::vector<std::string> give_back(std::vector<std::string>& left) {
        std::vector<std::string> returned;
        for (const auto& n : r.out) {
            if (!there(kept(n))) continue;
            if (there(live(n))) {
                remove_folder(kept(n));  // the remnant of a move back whose copy is in place
                continue;
            }
            if (r.in_backups) remove_folder(part(n));  // the move's own .part
            move(kept(n), live(n));
            returned.push_back(n);
        }
        sync_folder(dir);
        drop(keep(), left);  // what the change wrote beside the kept folders (a backup's info file)
        remove_record();
        for (const auto& n : level_folder_names(level)) drop(part(n), left);
        return returned;
    }
    // forward: the replaced world out, the copies in.
    void forward() {
        for (const auto& n : r.out) {
            if (r.in_backups && there(kept(n)) && there(live(n)) && (!comes_in(n) || there(part(n)))) {
                remove_folder(live(n));  // the remnant of a move out whose copy is kept
                continue;
            }
            if (!old_in_place(n)) continue;
            fs::create_directories(keep());
            move(live(n), kept(n));
            say("out", kept(n));
        }
        for (const auto& n : r.in)
            if (there(part(n))) rename_folder(part(n), live(n));
        sync_folder(dir);
        say("in", dir);
        set(Phase::Cross);
        say("committed", file);
    }
    // cross: the kept world to the backups folder, or gone. Returns where it is.
    fs::path cross(std::vector<std::string>& left) {
        fs::path ended = crossed();
        if (!r.in_backups) {
            const fs::path staged = dir / r.keep;
            if (there(crossed())) {
                remove_folder(staged);  // the remnant of a crossing whose copy is whole
            } else if (r.discard) {
                remove_folder(staged);
                ended.clear();
            } else if (there(staged)) {
                remove_folder(part_of(crossed()));  // a copy there that a kill cut
                fs::create_directories(crossed().parent_path());
                move_folder(staged, crossed(), [&](const char* step, const fs::path& p) { say(step, p); });
            }
        }
        remove_record();
        for (const auto& n : level_folder_names(level)) drop(part(n), left);
        return ended;
    }
    void remove_record() {
        fs_step("remove", file);
        fs::remove(file);
        std::error_code ignored;
        fs::remove(tmp_path_for(file), ignored);  // a rewrite a kill cut
        sync_folder(dir);
    }
};

// Every regular file of `small` is in `big` and no longer there: `small` is a part of `big`.
bool part_of_tree(const fs::path& small, const fs::path& big, bool sizes_equal) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(small, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path other = big / fs::relative(it->path(), small);
        const fs::file_type type = it->symlink_status().type();
        if (fs::symlink_status(other, ec).type() != type) return false;
        if (type != fs::file_type::regular) continue;
        const auto a = fs::file_size(it->path(), ec), b = fs::file_size(other, ec);
        if (sizes_equal ? a != b : a > b) return false;
    }
    return !ec;
}

// The earlier version's restore kept the replaced world in the backups folder itself: it copied each
// folder under its final name there and removed the source after the copy. While the live folder it
// came from still stands, the kept copy is partial (or whole with its source not yet removed): the
// copy goes. A live folder that is a part of a larger kept copy is what a cut removal left: it goes.
// A kept folder that is neither is some other backup: refused.
void settle_earlier_copies(Disk& d) {
    for (const auto& e : list_folder(d.keep()))
        if (!d.moves_out(e.path().filename().string()))
            throw Refused(d.keep().string() + " is some other backup (it holds " + e.path().filename().string() + ")");
    for (const auto& n : d.r.out) {
        if (!there(d.kept(n)) || !there(d.live(n))) continue;
        if (d.comes_in(n) && !there(d.part(n))) continue;  // the copy came in: the kept folder is whole
        if (part_of_tree(d.kept(n), d.live(n), false)) {
            remove_folder(d.kept(n));
        } else if (part_of_tree(d.live(n), d.kept(n), true)) {
            remove_folder(d.live(n));
        } else {
            throw Refused(d.kept(n).string() + " is some other backup (it is no copy of " + d.live(n).string() + ")");
        }
    }
}

// The state of a record of an earlier version, read from the disk.
Phase earlier_phase(Disk& d) {
    const fs::path staged = d.dir / d.r.keep;
    const auto in_place = [&] {
        return std::all_of(d.r.in.begin(), d.r.in.end(), [&](const std::string& n) { return there(d.live(n)); });
    };
    const bool any_part = std::any_of(d.r.in.begin(), d.r.in.end(), [&](const std::string& n) { return there(d.part(n)); });
    d.r.in_backups = !there(staged) && there(d.crossed()) && !d.r.in.empty() && (any_part || !in_place());
    if (d.r.in_backups) {
        settle_earlier_copies(d);
        return d.copies_whole() ? Phase::Forward : Phase::Back;
    }
    // The crossing began only once the world in place was whole.
    if (there(d.crossed()) || there(part_of(d.crossed()))) return Phase::Cross;
    // The earlier version removed the replaced world only once a server had made the new one in
    // place. Its swap moved the level's own folder out first, so a swap cut between its renames
    // keeps that folder with nothing in its place; a kept folder lacking some of `out` is no sign.
    if (d.r.discard && there(d.live(d.level)) &&
        std::any_of(d.r.out.begin(), d.r.out.end(), [&](const std::string& n) { return there(staged / n); }))
        return Phase::Cross;  // the new world stood: its removal had begun, or was about to
    return Phase::Swap;
}

// A record of this version is believed only where the disk is one of the layouts its own steps
// leave at the record's state (the swap's renames in their order, a server's new folders once the
// swap is whole, the undo's steps aside, the returns, the crossing's copy and removal); anything
// else is refused before anything moves. A kept folder in the backups folder (an earlier version's
// restore, carried on) moves by copies: a folder kept and in place at once is a copy's remnant.
void check_layout(const Disk& d) {
    const Record& r = d.r;
    const Phase phase = *r.phase;
    const auto refuse = [&](const std::string& why) {
        throw Refused("its state \"" + std::string(PHASES[static_cast<int>(phase)]) +
                      "\" does not match the disk: " + why);
    };
    // What a change writes: New World moves the level's world out and brings nothing in; a restore
    // brings in the backup's level world.
    if (r.in.empty() ? !d.moves_out(d.level) : !d.comes_in(d.level))
        throw Refused(r.in.empty() ? "it moves neither the world " + d.level + " out nor anything in"
                                   : "it brings in no world " + d.level);
    const auto kind = keep_kind(r.keep, d.level);
    if ((*kind == KeepKind::BeforeRestore) == r.in.empty())
        throw Refused("\"keep\" " + r.keep +
                      (r.in.empty() ? " is a restore's, with nothing to bring in"
                                    : " is a New World's, with copies to bring in"));
    if (r.in_backups) {
        // Only the settle writes this, carrying on an earlier version's restore, and never at swap.
        if (r.in.empty()) refuse("only a restore keeps the world it replaced in the backups folder");
        if (phase == Phase::Swap) refuse("a change kept in the backups folder is never at its swap");
        if (phase == Phase::Cross) {
            for (const auto& n : level_folder_names(d.level)) {
                if (d.comes_in(n) && !there(d.live(n))) refuse("the copy of " + n + " is not in place");
                if (there(d.part(n)))
                    refuse(d.part(n).string() + " is left beside a world past its point of no return");
            }
            for (const auto& n : r.out)
                if (!there(d.kept(n))) refuse(d.keep().string() + " lacks " + n);
            return;
        }
        // Moves there are copies: a folder both kept and in place is the remnant of one, whose
        // source the step removes. It must be a part of the whole copy.
        for (const auto& n : r.out) {
            if (!there(d.kept(n)) || !there(d.live(n))) continue;
            if (phase == Phase::Return && !part_of_tree(d.kept(n), d.live(n), true))
                refuse(d.kept(n).string() + " is no remnant of a move back to " + d.live(n).string());
            if (phase == Phase::Forward && !part_of_tree(d.live(n), d.kept(n), true))
                refuse(d.live(n).string() + " is no remnant of a move out to " + d.kept(n).string());
        }
    }
    const fs::path staged = d.dir / r.keep;
    const bool crossing = !r.in_backups && (there(d.crossed()) || there(part_of(d.crossed())));
    std::vector<fs::directory_entry> kept_entries;
    try {
        if (there(staged)) kept_entries = list_folder(staged);
    } catch (const fs::filesystem_error& e) {
        throw Refused(unreadable_text(e));
    }
    for (const auto& e : kept_entries) {
        const std::string name = e.path().filename().string();
        if (!d.moves_out(name) &&
            !(name == "backup_info.txt" && e.symlink_status().type() == fs::file_type::regular))
            refuse(staged.string() + " holds " + name + ", which no change of the world puts there");
    }
    const auto K = [&](const std::string& n) { return there(d.kept(n)); };
    // A copy move's remnant (checked above): kept and in place at once.
    const auto remnant = [&](const std::string& n) { return r.in_backups && K(n) && there(d.live(n)); };
    const auto L = [&](const std::string& n) { return there(d.live(n)); };
    const auto P = [&](const std::string& n) { return there(d.part(n)); };
    const auto names = level_folder_names(d.level);
    const bool all_kept = std::all_of(r.out.begin(), r.out.end(), K);
    if (phase == Phase::Cross) {
        for (const auto& n : names) {
            if (d.comes_in(n) && !L(n)) refuse("the copy of " + n + " is not in place");
            if (P(n)) refuse(d.part(n).string() + " is left beside a world past its point of no return");
        }
        if (!L(d.level)) refuse("no world " + d.level + " is in place");
        if (r.discard) {
            if (crossing) refuse(d.crossed().string() + " exists for a world that was to be removed");
        } else if (there(d.crossed())) {
            for (const auto& n : r.out)
                if (!there(d.crossed() / n)) refuse(d.crossed().string() + " lacks " + n);
            if (there(part_of(d.crossed())))
                refuse(part_of(d.crossed()).string() + " is beside the whole copy");
            if (there(staged) && !part_of_tree(staged, d.crossed(), true))
                refuse(staged.string() + " is no remnant of " + d.crossed().string());
        } else if (!all_kept || !there(staged)) {
            refuse("the world it replaced is neither whole in " + staged.string() + " nor in " +
                   d.crossed().string());
        }
        return;
    }
    if (crossing) refuse(d.crossed().string() + " exists before the change's point of no return");
    if (phase == Phase::Return) {
        for (const auto& n : names) {
            if (L(n) && !(d.moves_out(n) && !K(n)) && !remnant(n))
                refuse(d.live(n).string() + " in place is not the world it replaced");
            if (d.moves_out(n) && !K(n) && !L(n))
                refuse(n + " of the world it replaced is neither kept nor in place");
        }
        return;
    }
    // swap, back (the undo's steps aside), forward (the settle's renames of a whole copy).
    if (phase == Phase::Forward && (r.discard || r.in.empty())) refuse("nothing comes in to go forward with");
    bool new_in_place = false, server_made = false;
    for (const auto& n : names) {
        const bool old = d.moves_out(n) && !K(n);  // not moved out yet: its copy cannot have come in
        if (old && !L(n)) refuse(n + " of the world it replaced is neither kept nor in place");
        if (d.comes_in(n)) {
            if (old || remnant(n) ? !P(n) : P(n) == L(n))
                refuse("the copy of " + n + " is " +
                       (P(n) ? "both staged and in place" : "neither staged nor in place"));
        } else if (P(n) && phase != Phase::Back) {
            refuse(d.part(n).string() + " is no copy this change brings in");
        }
        if (L(n) && !old && !remnant(n)) new_in_place = true;
        if (L(n) && !old && !remnant(n) && !d.comes_in(n)) server_made = true;
    }
    // Every folder moved out before the first copy moved in, and a server makes folders only on a
    // world swapped whole (never before the settle goes forward).
    if (new_in_place && !all_kept)
        refuse("a folder is in place of the world it replaced while that world is not all kept");
    if (server_made && (phase == Phase::Forward || (phase == Phase::Swap && !d.swapped_whole())))
        refuse("a folder stands in place that neither the world it replaced nor a copy is");
}

// A change cut before its point of no return: a restore whose every copy is whole goes forward,
// anything else back. A kept folder that is a link (a world kept elsewhere) only ever comes back.
Phase direction(const Disk& d) {
    for (const auto& n : d.r.out)
        if (fs::is_symlink(fs::symlink_status(d.kept(n)))) return Phase::Back;
    return !d.r.discard && d.copies_whole() ? Phase::Forward : Phase::Back;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// What another program holds of the world of `dir` (level `level`): its folders in place and their
// copies. Empty when nothing; else the words that name the process and what it holds.
std::string world_held(const fs::path& dir, const std::string& level) {
    std::vector<fs::path> folders;
    for (const auto& n : level_folder_names(level)) {
        folders.push_back(dir / n);
        folders.push_back(part_of(dir / n));
    }
    const auto h = ownership::folder_holder(folders, dir);
    if (!h) return {};
    return (h->program.empty() ? std::string("a program") : h->program) + " (process " + std::to_string(h->pid) +
           ") " + (h->works_in ? "works in " : "has ") + h->what.string() + (h->works_in ? "" : " open");
}

std::string what_came(const Record& r) {
    return r.what == "a new world" ? std::string("the new world") : "the world of " + r.what;
}

std::string capitalized(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// Where the replaced world is while a change's record stays.
std::string kept_where(const Disk& d) {
    std::vector<std::string> at;
    // An empty folder holds no world (a kept folder the change made before anything moved into it).
    const auto holds = [&](const fs::path& p) {
        std::error_code ec;
        return there(p) && !(fs::is_directory(fs::symlink_status(p, ec)) && fs::is_empty(p, ec) && !ec);
    };
    for (const auto& p : {d.dir / d.r.keep, d.crossed()})
        if (holds(p)) at.push_back(p.string());
    for (const auto& n : d.r.out)
        if (d.old_in_place(n)) at.push_back(d.live(n).string());
    return at.empty() ? std::string("nowhere left") : joined(at);
}
}  // namespace

std::vector<std::string> level_folder_names(const std::string& level) {
    return {level, level + "_nether", level + "_the_end"};
}

std::string level_name_problem(const std::string& level) {
    if (!plain_name(level)) return "is no folder name";
    // The server's own folders: a world change would move them as world folders.
    static const char* const own[] = {"plugins", "logs", "config", "libraries", "cache", "versions", "crash-reports"};
    for (const char* name : own)
        if (level == name) return "is the server folder's own folder " + level;
    return {};
}

std::string keep_name(KeepKind kind, const std::string& level, const std::string& stamp) {
    switch (kind) {
        case KeepKind::Backup:
            return level + "_" + stamp;
        case KeepKind::BeforeRestore:
            return level + "_" + stamp + "_before_restore";
        case KeepKind::Discard:
            break;
    }
    return "_replaced_" + level + "_" + stamp;
}

fs::path backups_of(const fs::path& server_dir) { return ROOT() / "backups" / folder_name(server_dir); }

// ---- a change -------------------------------------------------------------------------------------

namespace {

Disk disk_of(const fs::path& dir, const std::string& level, const std::string& keep, const std::vector<std::string>& out,
             const std::vector<std::string>& in, const std::string& what, const WorldChange::Step& on_step) {
    Disk d;
    d.dir = dir;
    d.file = dir / CHANGE_RECORD;
    d.r = Record{keep, out, in, what, keep.starts_with("_replaced_"), Phase::Swap, false};
    d.level = level;
    d.on_step = on_step;
    return d;
}

}  // namespace

void check_changeable(const fs::path& dir, const std::string& level) {
    if (const std::string problem = level_name_problem(level); !problem.empty())
        throw ResetError("The level-name " + level + " of server.properties " + problem + ". Nothing was changed.");
    for (const auto& n : level_folder_names(level)) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(dir / n, ec))) continue;
        throw ResetError((dir / n).string() + " is a link to " + fs::read_symlink(dir / n, ec).string() +
                         ": a world change moves the world folders by renames inside " + dir.string() +
                         " and would move the link, not the world it leads to. Nothing was changed; put the "
                         "world folder itself in the server folder to change its world.");
    }
    // The kept world moves on to backups/<server folder>/, synced there and read back by the settle
    // through that path. backups/ may lead to another disk (a link is followed); the server's own
    // folder in it must be a folder, or every step there and the settle would refuse it halfway.
    const fs::path mine = backups_of(dir);
    for (const fs::path& p : {mine.parent_path(), mine}) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::directory) continue;
        const bool top = p != mine;
        if (top && fs::is_symlink(st) && fs::is_directory(p, ec)) continue;
        const std::string what = !fs::is_symlink(st) ? " is no folder"
                                 : top               ? " is a link that leads to no folder"
                                                     : " is a link to " + fs::read_symlink(p, ec).string();
        throw ResetError(p.string() + what + ": a world change keeps the replaced world in " + mine.string() +
                         ", a folder of its own. Nothing was changed; make " + p.string() + " a folder" +
                         (top ? " (or a link to one on another disk)."
                              : " (backups/ itself may be a link to another disk)."));
    }
}

WorldChange::WorldChange(fs::path dir, std::string level, std::string keep, std::string what)
    : dir_(std::move(dir)), level_(std::move(level)), keep_(std::move(keep)), what_(std::move(what)) {
    check_changeable(dir_, level_);
    if (there(dir_ / keep_) || there(backups_of(dir_) / keep_))
        throw ResetError("The folder " + keep_ + " for the replaced world exists already; nothing was changed.");
    lock_.emplace(dir_);
}

ChangeLock::ChangeLock(fs::path dir) : dir_(std::move(dir)) {
    // A settle of this process runs to its end first; then the folder is this holder's here and in
    // every other process.
    std::lock_guard settling(settle_mu);
    {
        std::lock_guard lock(claims_mu);
        if (!claims.insert(claim_key(dir_)).second)
            throw ChangeBusy("The world of " + dir_.string() + " is being changed already; nothing was changed.");
    }
    try {
        fd_ = take_lock(dir_, false);
    } catch (...) {
        std::lock_guard lock(claims_mu);
        claims.erase(claim_key(dir_));
        throw;
    }
}

ChangeLock::~ChangeLock() {
    let_go_lock(dir_, fd_);
    std::lock_guard lock(claims_mu);
    claims.erase(claim_key(dir_));
}

WorldChange::~WorldChange() {
    try {
        if (state_ == State::Staging) remove_staged();
        if (state_ == State::Swapped) undo();
    } catch (const std::exception& e) {
        logger().error("%s", std::string(e.what()));
    }
    let_go();
}

void WorldChange::let_go() { lock_.reset(); }

void WorldChange::step(const std::string& what, const fs::path& path) const {
    if (on_step) on_step(what, path);
}

void WorldChange::remove_staged() {
    for (const auto& n : in_) {
        std::error_code ignored;
        fs::remove_all(part_of(dir_ / n), ignored);
    }
    in_.clear();
}

void WorldChange::stage(const std::string& name, const fs::path& from, bool follow_links) {
    if (state_ != State::Staging) throw std::logic_error("WorldChange::stage after the swap");
    const fs::path part = part_of(dir_ / name);
    remove_folder(part);  // left by a change that a kill cut short
    in_.push_back(name);
    copy_folder(from, part, follow_links);
    try {
        sync_tree(part);
    } catch (...) {
        remove_staged();
        throw;
    }
    step("staged", part);
}

void WorldChange::swap() {
    if (state_ != State::Staging) throw std::logic_error("WorldChange::swap twice");
    out_.clear();
    for (const auto& n : level_folder_names(level_))
        if (there(dir_ / n)) out_.push_back(n);
    // Nothing moves under a program that holds a file of the world (a world editor, a backup tool):
    // the staged copies go with this change, the world in place stays.
    if (const std::string held = world_held(dir_, level_); !held.empty())
        throw ResetError("Another program holds the world of " + dir_.string() + ": " + held +
                         ". Nothing was changed; close that program, then try again.");
    Disk d = disk_of(dir_, level_, keep_, out_, in_, what_, on_step);
    try {
        d.set(Phase::Swap);
    } catch (const std::exception& e) {
        state_ = State::Done;
        const std::string refused = "Could not write " + d.file.string() + " (" + e.what() +
                                    "); the current world was left in place.";
        // A write that failed only at its folder's flush left the record in place, naming the staged
        // copies: it goes first, so that no record outlives what it says is staged. Where it cannot,
        // the copies stay beside it, and the next start's settle removes both.
        try {
            if (there(d.file)) d.remove_record();
        } catch (const std::exception& removal) {
            const std::string record = d.file.string();
            throw ResetError(refused + " " +
                             (there(d.file) ? "Its record " + record + " could not be removed ("
                                            : "The removal of its record " + record +
                                                  " could not be made sure on the disk (") +
                             removal.what() +
                             "), so the copies staged beside the world stay; the next start removes them.");
        }
        remove_staged();
        throw ResetError(refused);
    }
    step("record", d.file);
    state_ = State::Swapped;
    try {
        fs_step("write", dir_ / keep_);
        fs::create_directory(dir_ / keep_);
        for (const auto& n : out_) {
            rename_folder(dir_ / n, dir_ / keep_ / n);
            step("out", dir_ / keep_ / n);
        }
        for (const auto& n : in_) {
            rename_folder(part_of(dir_ / n), dir_ / n);
            step("in", dir_ / n);
        }
        sync_folder(dir_ / keep_);
        sync_folder(dir_);
    } catch (const std::exception& e) {
        const std::string text = e.what();
        undo();
        throw ResetError("Could not move the world folders (" + text + "); the current world was left in place.");
    }
}

void WorldChange::undo() {
    if (state_ != State::Swapped) throw std::logic_error("WorldChange::undo outside its swap");
    state_ = State::Done;  // what fails from here is the settle's to finish
    Disk d = disk_of(dir_, level_, keep_, out_, in_, what_, on_step);
    std::vector<std::string> left;
    try {
        d.set(Phase::Back);
        d.back();
        d.give_back(left);
    } catch (const std::exception& e) {
        throw ResetError("The world of " + dir_.string() + " could not be put back (" + e.what() +
                         "): the world it replaced is in " + kept_where(d) + ". Its record " + d.file.string() +
                         " stays, and the next start of the server puts it back.");
    }
    for (const auto& l : left)
        logger().warning("Could not remove %s; the next start removes it", l);
}

void WorldChange::commit() {
    if (state_ != State::Swapped) throw std::logic_error("WorldChange::commit outside its swap");
    Disk d = disk_of(dir_, level_, keep_, out_, in_, what_, on_step);
    try {
        d.set(Phase::Cross);
    } catch (const std::exception& e) {
        throw ResetError("Could not write " + d.file.string() + " (" + e.what() + ")");
    }
    state_ = State::Committed;
    step("committed", d.file);
}

fs::path WorldChange::finish() {
    if (state_ != State::Committed) throw std::logic_error("WorldChange::finish before its commit");
    state_ = State::Done;
    Disk d = disk_of(dir_, level_, keep_, out_, in_, what_, on_step);
    d.r.phase = Phase::Cross;
    std::vector<std::string> left;
    fs::path ended;
    try {
        ended = d.cross(left);
    } catch (const std::exception& e) {
        // The words come from what the disk holds now, not from the step that failed: the failure
        // may have come before, during or after the move or removal of the replaced world.
        const fs::path staged = dir_ / keep_;
        const bool source = there(staged);
        const bool record = there(d.file);
        std::string where;
        fs::path at;
        if (d.r.discard) {
            where = source ? "could not be removed: what is left of it is in " + staged.string() : "is removed";
            if (source) at = staged;
        } else if (there(d.crossed())) {
            where = "is kept whole in " + d.crossed().string() +
                    (source ? ", but what is left of it in " + staged.string() + " could not be removed" : "");
            at = d.crossed();
        } else {
            where = "could not be moved to " + d.crossed().string() + ": it is kept whole in " + staged.string();
            at = staged;
        }
        if (record)
            logger().error("%s is in place in %s; the world it replaced %s (%s). Nothing else was moved; the next "
                           "start of the server finishes this (make room or mend the folder first), or move that "
                           "folder yourself and remove %s.",
                           capitalized(what_came(d.r)), dir_.string(), where, std::string(e.what()), d.file.string());
        else
            logger().error("%s is in place in %s and the world it replaced %s, but the removal of the change's "
                           "record %s could not be made sure on the disk (%s): should a power cut bring the record "
                           "back, the next start of the server finishes the change again.",
                           capitalized(what_came(d.r)), dir_.string(), where, d.file.string(), std::string(e.what()));
        return at;
    }
    for (const auto& l : left)
        logger().warning("Could not remove %s; the next start removes it", l);
    return ended;
}

// ---- the settle -----------------------------------------------------------------------------------

namespace {

std::string process_text(const ownership::Verdict& v) {
    return v.pid > 0 ? " (process " + std::to_string(v.pid) + ")" : std::string();
}

// The folder's own server found by its processes alone (no ports, so never another program's):
// what a settle without a server object looks at. It cannot stop that server.
class ProcessLook final : public SettleServer {
public:
    explicit ProcessLook(fs::path dir) : dir_(std::move(dir)) {}
    ownership::Verdict whose() override {
        ownership::Probe probe;
        probe.dir = dir_;
        probe.file = ownership::read_pid_file(dir_ / server_proc::PID_FILE);
        return ownership::look(probe);
    }
    std::string other_text(const ownership::Verdict& v) override {
        return "another program" + process_text(v) + " works in " + dir_.string() + ".";
    }
    bool stop() override { return false; }

private:
    fs::path dir_;
};

// The close came while the settle waited for the folder's own server to stop.
struct StopWaitEnded {};

class PaperLook final : public SettleServer {
public:
    explicit PaperLook(server_proc::PaperServer& server) : server_(server) {}
    ownership::Verdict whose() override { return server_.whose(); }
    std::string other_text(const ownership::Verdict& v) override { return server_.other_text(v); }
    // Asked to stop, the server gets the stop's usual two minutes, but the close ends the wait: a
    // server that ignores the stop never holds a closing program.
    bool stop() override {
        if (change_waits_ended()) throw StopWaitEnded{};
        if (server_.stop_and_wait(ASK_S)) return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(STOP_WAIT_S - ASK_S);
        while (std::chrono::steady_clock::now() < until) {
            if (change_waits_ended()) throw StopWaitEnded{};
            if (server_.wait_stopped(0.25)) return true;
        }
        return false;
    }

private:
    static constexpr double ASK_S = 1.0;  // the stop asked for, by its input and by RCON
    static constexpr double STOP_WAIT_S = 120.0;
    server_proc::PaperServer& server_;
};

class ResetLook final : public SettleServer {
public:
    explicit ResetLook(WorldReset& reset) : reset_(reset) {}
    ownership::Verdict whose() override {
        ownership::Verdict v;
        if (reset_.server().running()) {
            v.whose = ownership::Whose::OURS;
            v.pid = reset_.server().launched_elsewhere().value_or(0);
        }
        else if (!reset_.server().taken().empty())
            v.whose = ownership::Whose::OTHER;
        return v;
    }
    std::string other_text(const ownership::Verdict&) override { return reset_.server().taken(); }
    bool stop() override {
        try {
            reset_.stop_server();
        } catch (const ResetError&) {
            if (change_waits_ended()) throw StopWaitEnded{};  // the close ended the wait, not the server
            return false;
        }
        return !reset_.server().running();
    }

private:
    WorldReset& reset_;
};

}  // namespace

bool settle_world_change(const fs::path& dir) {
    ProcessLook look(dir);
    return settle_world_change(dir, look);
}

bool settle_world_change(server_proc::PaperServer& server) {
    PaperLook look(server);
    return settle_world_change(server.dir(), look);
}

bool settle_world_change(WorldReset& reset) {
    ResetLook look(reset);
    return settle_world_change(reset.server().dir(), look);
}

bool settle_world_change(const fs::path& dir, SettleServer& server) {
    std::lock_guard lock(settle_mu);
    if (claimed(dir)) return false;
    const fs::path file = dir / CHANGE_RECORD;
    std::string level;
    try {
        level = level_of(dir);
    } catch (const std::exception&) {
        return false;  // the start reports the unreadable properties
    }
    const bool sound_level = level_name_problem(level).empty();
    const auto parts_left = [&] {
        if (!sound_level) return false;
        const auto names = level_folder_names(level);
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return there(part_of(dir / n)); });
    };
    const bool installs_left = install_leftovers_there(dir);
    const bool downloads_left = !download_leftovers(dir).empty();
    if (!there(file) && !there(tmp_path_for(file)) && !there(dir / CHANGE_LOCK) && !parts_left() && !installs_left &&
        !downloads_left)
        return false;
    // A change of another process holds the folder until it ends: its copies are not cut short.
    const int lock_fd = take_lock(dir, true);
    struct Unlock {
        const fs::path& dir;
        int fd;
        ~Unlock() { let_go_lock(dir, fd); }
    } unlock{dir, lock_fd};
    // What a killed install (a map, the Dropper's first world) left: never whole for sure, and
    // nothing of it counts as installed without its record.
    if (installs_left) {
        try {
            if (const auto gone = remove_install_leftovers(dir); !gone.empty())
                logger().warning("Removed what an install cut short left in %s (%s); the next Prepare installs it "
                                 "again",
                                 dir.string(), joined(gone));
        } catch (const fs::filesystem_error& e) {
            throw ResetError("Could not remove what an install cut short left in " + dir.string() + " (" +
                             e.what() + "). Remove it, then try again.");
        }
    }
    // A killed download's part: never whole, and the next download makes its own.
    if (downloads_left) {
        try {
            if (const auto gone = remove_download_leftovers(dir); !gone.empty())
                logger().warning("Removed what a download cut short left in %s (%s)", dir.string(), joined(gone));
        } catch (const fs::filesystem_error& e) {
            logger().warning("Could not remove what a download cut short left in %s (%s); the next start tries again",
                             dir.string(), std::string(e.what()));
        }
    }
    if (!there(file)) {
        std::error_code ignored;
        fs::remove(tmp_path_for(file), ignored);  // a record a kill cut while it was written
        if (!parts_left()) return false;
        // Copies of a change cut short before its record: never in place, never whole for sure.
        std::vector<std::string> gone, left;
        for (const auto& n : level_folder_names(level)) {
            const fs::path part = part_of(dir / n);
            if (!there(part)) continue;
            try {
                remove_folder(part);
                gone.push_back(part.filename().string());
            } catch (const std::exception& e) {
                left.push_back(part.string() + " (" + e.what() + ")");
            }
        }
        if (!left.empty())
            throw ResetError("Could not remove the copies a cut-short change left in " + dir.string() + ": " +
                             joined(left) + ".");
        // No record: the change had not begun to move, or had put everything back or finished and
        // removed its record; either way the world in place is whole.
        logger().warning("Removed the copies (%s) that a world change in %s left beside the world, cut short "
                         "before its record was written or after it was removed; the world in place is whole",
                         joined(gone), dir.string());
        return true;
    }
    Disk d;
    d.dir = dir;
    d.file = file;
    d.level = level;
    d.on_step = settle_step;
    // Nothing in place moves while a process works in the server folder: the folder's own server is
    // stopped first (saving its world) or the change goes forward; another program's refuses. One on
    // the folder's ports works in this folder unless its working folder is shown to be another one.
    const ownership::Verdict v = server.whose();
    if (const std::string held = sound_level ? world_held(dir, level) : std::string(); !held.empty())
        throw ResetError("A world change in " + dir.string() + " was cut short, and another program holds its world: " +
                         held + ". Nothing was moved; its record " + file.string() +
                         " stays, and the next start settles it once that program has let go of it.");
    std::error_code same_ec;
    const bool other_here = v.whose == ownership::Whose::OTHER &&
                            (v.holder.empty() || fs::equivalent(v.holder, dir, same_ec) || same_ec);
    const auto refuse_other = [&] {
        throw ResetError("A world change in " + dir.string() +
                         " was cut short, and another program works in the server "
                         "folder: " +
                         server.other_text(v) + " Nothing was moved; its record " + file.string() +
                         " stays, and the next start settles it once that program has ended.");
    };
    std::string stopped;
    const auto stop_first = [&] {
        bool gone = false;
        try {
            gone = server.stop();
        } catch (const StopWaitEnded&) {
            throw ResetError("Stopped waiting for the folder's own server" + process_text(v) + " in " + dir.string() +
                             " to stop: the program is closing. Nothing was changed; the next start settles the "
                             "world change that was cut short (its record " + file.string() + " stays).");
        }
        if (!gone)
            throw ResetError("A world change in " + dir.string() +
                             " was cut short, and the folder's own server" + process_text(v) +
                             " runs there and could not be stopped; nothing was moved. Stop that "
                             "server, then start again: the start settles the change first (its record " +
                             file.string() + " stays).");
        stopped = "; the folder's own server" + process_text(v) + " was stopped first, its world saved";
    };
    bool believed = false;
    try {
        d.r = read_record(dir, file);
        believed = d.r.phase.has_value();
        if (believed) {
            check_layout(d);
        } else {
            // An earlier version's record is read from the disk, and that reading may tidy it.
            if (other_here) refuse_other();
            if (v.whose == ownership::Whose::OURS) stop_first();
            d.r.phase = earlier_phase(d);
        }
    } catch (const Refused& e) {
        throw ResetError(file.string() + " is no record of a world change this program makes (" + e.what() +
                         "); nothing was moved. Check the world folders in " + dir.string() + ", then remove " +
                         file.string() + " to start the mode again.");
    }
    const bool was_forward = *d.r.phase == Phase::Forward || *d.r.phase == Phase::Cross;
    Phase p = *d.r.phase == Phase::Swap ? direction(d) : *d.r.phase;
    // A server runs on a world swapped whole (the copies in place, or the new world it makes): the
    // change only goes forward from there. With nothing in place yet it may hold the world it
    // replaced: it is stopped first.
    bool server_on_it = false;
    if (believed && other_here && d.moves_in_place(p)) refuse_other();
    if (believed && v.whose == ownership::Whose::OURS && d.moves_in_place(p)) {
        if (*d.r.phase == Phase::Swap && d.swapped_whole() && there(d.live(d.level))) {
            p = Phase::Cross;
            server_on_it = true;
        } else {
            stop_first();
        }
    }
    std::vector<std::string> left, returned;
    fs::path ended;
    bool forward = false;
    try {
        if (p != *d.r.phase) d.set(p);
        forward = p == Phase::Forward || p == Phase::Cross;
        if (p == Phase::Forward) d.forward();
        if (forward) {
            ended = d.cross(left);
        } else {
            if (p == Phase::Back) d.back();
            returned = d.give_back(left);
        }
    } catch (const std::exception& e) {
        if (d.r.phase == Phase::Cross) {
            // The world in place is whole: only the replaced world's move on failed, and a server may
            // start all the same.
            logger().error("A world change in %s was cut short after its world was in place, and the world it "
                           "replaced could not be moved on (%s): it is in %s. Its record %s stays; the next "
                           "start tries again (make room or mend the folder first).",
                           dir.string(), std::string(e.what()), kept_where(d), file.string());
            return true;
        }
        throw ResetError("A world change in " + dir.string() + " was cut short and could not be settled (" +
                         e.what() + "): the world it replaced is in " + kept_where(d) + ". Its record " +
                         file.string() + " stays for the next try.");
    }
    std::string text;
    if (forward) {
        text = "A world change in " + dir.string() + " was cut short " +
               (server_on_it ? "while the folder's own server" + process_text(v) +
                                   " ran on the world in place, so it went forward"
                : was_forward ? "after its world was in place"
                              : "once every copy was whole") +
               ": finished it: " + what_came(d.r) + " is in place; the world it replaced " +
               (ended.empty() ? std::string("is removed") : "is kept in " + ended.string());
    } else {
        text = "A world change in " + dir.string() + " (" + what_came(d.r) + ") was cut short before its point of no "
               "return: " +
               (returned.empty() ? std::string("the world in place had not moved; removed what the change had made")
                                 : "put the world it replaced back in place (" + joined(returned) + ")");
    }
    text += stopped;
    if (!left.empty()) text += "; could not remove " + joined(left) + " (the next start tries again)";
    logger().warning("%s", text);
    return true;
}

bool change_waits_ended() {
    std::lock_guard lock(waits_mu);
    return waits_ended;
}

void end_change_waits() {
    {
        std::lock_guard lock(waits_mu);
        waits_ended = true;
    }
    waits_cv.notify_all();
}

void allow_change_waits_for_tests() {
    std::lock_guard lock(waits_mu);
    waits_ended = false;
}

void settle_steps_for_tests(WorldChange::Step step) {
    std::lock_guard lock(settle_mu);
    settle_step = std::move(step);
}

}  // namespace ostrel::world
