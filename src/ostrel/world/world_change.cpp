#include "ostrel/world/world_change.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "ostrel/config/config.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/read.hpp"
#include "ostrel/world/folder_move.hpp"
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

struct Record {
    std::string keep;
    std::vector<std::string> out;  // the world folders that move out (those there were)
    std::vector<std::string> in;   // the world folders whose copies (<name>.part) move in
    std::string what;              // what came in, for the log
    bool discard = false;          // the replaced world was to go (KeepKind::Discard)
};

void write_record(const fs::path& file, const Record& r) {
    Json j = Json::object();
    j["backup"] = r.what;
    j["keep"] = r.keep;
    j["out"] = r.out;
    j["in"] = r.in;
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
    if (!plain_name(level)) throw Refused("the level-name of server.properties is no folder name");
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
    Record r{text("keep"), names("out"), names("in"), text("backup")};
    const auto kind = keep_kind(r.keep, level);
    if (!kind) throw Refused("\"keep\" is no kept folder of the world " + level);
    r.discard = *kind == KeepKind::Discard;
    // The backups folder itself may lead to another disk; the server's own folder in it may not.
    const fs::path mine = backups_of(dir);
    for (const fs::path& p : {mine, mine / r.keep, part_of(mine / r.keep), dir / r.keep})
        real_folder_or_absent(p);
    for (const auto& n : allowed) {
        real_folder_or_absent(part_of(dir / n));
        real_folder_or_absent(dir / r.keep / n);
        real_folder_or_absent(mine / r.keep / n);
    }
    return r;
}

void remove_level_parts(const fs::path& dir, const std::string& level) {
    for (const auto& n : level_folder_names(level)) fs::remove_all(part_of(dir / n));
}

// The kept world, once the world in place is whole: to the backups folder, or gone.
fs::path cross(const fs::path& dir, const std::string& keep, const WorldChange::Step& on_step) {
    const fs::path staged = dir / keep;
    const fs::path crossed = backups_of(dir) / keep;
    if (!there(staged)) return crossed;
    // The kind decides: a record's keep was checked, a change's own is made by keep_name.
    const bool discard = keep.starts_with("_replaced_");
    if (discard) {
        fs::remove_all(staged);
        return {};
    }
    fs::create_directories(crossed.parent_path());
    move_folder(staged, crossed, [&](const char* step, const fs::path& p) {
        if (on_step) on_step(step, p);
    });
    return crossed;
}

}  // namespace

std::vector<std::string> level_folder_names(const std::string& level) {
    return {level, level + "_nether", level + "_the_end"};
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

WorldChange::WorldChange(fs::path dir, std::string level, std::string keep, std::string what)
    : dir_(std::move(dir)), level_(std::move(level)), keep_(std::move(keep)), what_(std::move(what)) {
    if (there(dir_ / keep_) || there(backups_of(dir_) / keep_))
        throw ResetError("The folder " + keep_ + " for the replaced world exists already; nothing was changed.");
    std::lock_guard lock(claims_mu);
    if (!claims.insert(claim_key(dir_)).second)
        throw ResetError("The world of " + dir_.string() + " is being changed already; nothing was changed.");
}

WorldChange::~WorldChange() {
    try {
        if (swapped_ && !done_) undo();
        if (!swapped_) remove_staged();
    } catch (const std::exception& e) {
        // The record stays: the next start settles what is left.
        logger().error("Could not put the replaced world of %s back (%s)", dir_.string(), std::string(e.what()));
    }
    std::lock_guard lock(claims_mu);
    claims.erase(claim_key(dir_));
}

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
    const fs::path part = part_of(dir_ / name);
    fs::remove_all(part);  // left by a change that a kill cut short
    in_.push_back(name);
    copy_folder(from, part, follow_links);
    step("staged", part);
}

void WorldChange::swap() {
    out_.clear();
    for (const auto& n : level_folder_names(level_))
        if (there(dir_ / n)) out_.push_back(n);
    const fs::path record = dir_ / CHANGE_RECORD;
    write_record(record, {keep_, out_, in_, what_});
    step("record", record);
    swapped_ = true;
    try {
        fs::create_directory(dir_ / keep_);
        for (const auto& n : out_) {
            rename_folder(dir_ / n, dir_ / keep_ / n);
            step("out", dir_ / keep_ / n);
        }
        for (const auto& n : in_) {
            rename_folder(part_of(dir_ / n), dir_ / n);
            step("in", dir_ / n);
        }
    } catch (const std::system_error& e) {
        undo();
        throw ResetError("Could not move the world folders (" + std::string(e.what()) +
                         "); the current world was left in place.");
    }
}

void WorldChange::undo() {
    // What stands in the world's place steps aside by rename before the kept folders come back,
    // so a kill in between leaves the kept world whole.
    const fs::path keep = dir_ / keep_;
    for (const auto& n : level_folder_names(level_)) {
        if (!there(dir_ / n)) continue;
        // An old folder the swap had not moved yet stays where it is.
        if (std::find(out_.begin(), out_.end(), n) != out_.end() && !there(keep / n)) continue;
        fs::remove_all(part_of(dir_ / n));
        rename_folder(dir_ / n, part_of(dir_ / n));
    }
    for (const auto& n : out_)
        if (there(keep / n)) rename_folder(keep / n, dir_ / n);
    fs::remove_all(keep);  // what the change wrote beside the kept folders (a backup's info file)
    fs::remove(dir_ / CHANGE_RECORD);
    for (const auto& n : level_folder_names(level_)) fs::remove_all(part_of(dir_ / n));
    done_ = true;
}

fs::path WorldChange::finish() {
    const fs::path kept = cross(dir_, keep_, on_step);
    fs::remove(dir_ / CHANGE_RECORD);
    done_ = true;
    return kept;
}

// ---- the settle -----------------------------------------------------------------------------------

bool settle_world_change(const fs::path& dir) {
    std::lock_guard lock(settle_mu);
    if (claimed(dir)) return false;
    const fs::path file = dir / CHANGE_RECORD;
    if (!there(file)) {
        // Copies of a change cut short before its record: never in place, never whole for sure.
        bool left = false;
        std::string level;
        try {
            level = level_of(dir);
        } catch (const std::exception&) {
            return false;  // the start reports the unreadable properties
        }
        if (!plain_name(level)) return false;
        for (const auto& n : level_folder_names(level)) left = left || there(part_of(dir / n));
        if (!left) return false;
        try {
            remove_level_parts(dir, level);
        } catch (const std::exception& e) {
            throw ResetError("Could not remove the copies a cut-short change left in " + dir.string() + " (" +
                             e.what() + ").");
        }
        logger().warning("Removed the copies of a world change in %s that was cut short before it moved anything",
                         dir.string());
        return true;
    }
    Record r;
    try {
        r = read_record(dir, file);
    } catch (const Refused& e) {
        throw ResetError(file.string() + " is no record of a world change this program makes (" + e.what() +
                         "); nothing was moved. Check the world folders in " + dir.string() + ", then remove " +
                         file.string() + " to start the mode again.");
    }
    const fs::path staged = dir / r.keep;
    const fs::path crossed = backups_of(dir) / r.keep;
    // A record of an earlier version keeps the replaced world in the backups folder itself.
    const bool old_layout = !there(staged) && there(crossed) && !r.in.empty() &&
                            std::any_of(r.in.begin(), r.in.end(), [&](const std::string& n) {
                                return there(part_of(dir / n));
                            });
    const fs::path keep = old_layout ? crossed : staged;
    const auto live = [&](const std::string& n) { return dir / n; };
    const auto kept = [&](const std::string& n) { return keep / n; };
    const auto part = [&](const std::string& n) { return part_of(dir / n); };
    const auto moves_out = [&](const std::string& n) {
        return std::find(r.out.begin(), r.out.end(), n) != r.out.end();
    };
    // The kept world already moved on to the backups folder whole: only the removal of its source
    // was cut (a kept folder of that name did not exist when the change began).
    const bool was_crossed = !old_layout && there(crossed);
    // Every folder moves out before the first copy moves in: a copy in place is a live folder whose
    // part is gone, with the folder it replaced (if any) kept.
    const auto moved_in = [&](const std::string& n) {
        return there(live(n)) && !there(part(n)) && (!moves_out(n) || there(kept(n)) || was_crossed);
    };
    // A world is never deleted on a record's word: a change that was to discard the replaced world
    // is undone instead.
    const bool whole = was_crossed || (!r.discard && std::all_of(r.in.begin(), r.in.end(), [&](const std::string& n) {
                           return there(part(n)) || moved_in(n);
                       }));
    const std::string level = level_of(dir);
    fs::path ended;
    try {
        if (was_crossed) {
            fs::remove_all(staged);
            ended = crossed;
        } else {
            fs::remove_all(part_of(crossed));  // a copy to the backups folder that a kill cut
            if (whole) {
                for (const auto& n : r.out) {
                    if (there(kept(n)) || !there(live(n))) continue;
                    fs::create_directories(keep);
                    if (old_layout)
                        move_folder(live(n), kept(n));
                    else
                        rename_folder(live(n), kept(n));
                }
                for (const auto& n : r.in)
                    if (there(part(n))) rename_folder(part(n), live(n));
                if (settle_step) settle_step("in", dir);
                ended = old_layout ? crossed : cross(dir, r.keep, settle_step);
            } else {
                for (const auto& n : r.in)
                    if (moved_in(n)) fs::remove_all(live(n));
                for (const auto& n : r.out) {
                    if (!there(kept(n)) || there(live(n))) continue;
                    if (old_layout)
                        move_folder(kept(n), live(n));
                    else
                        rename_folder(kept(n), live(n));
                }
                // Only once no world folder is left in it: what stays is the change's own (an info file).
                const auto names = level_folder_names(level);
                if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return there(kept(n)); }))
                    fs::remove_all(keep);
            }
        }
        remove_level_parts(dir, level);
        fs::remove(file);
    } catch (const std::exception& e) {
        throw ResetError("A world change in " + dir.string() + " was cut short and could not be settled (" +
                         e.what() + "); its record " + file.string() + " stays for the next try.");
    }
    if (!whole && r.discard)
        logger().warning("A New World in %s was cut short before the world it replaced was removed: put that "
                         "world back in place",
                         dir.string());
    else if (!whole)
        logger().warning(
            "A world change in %s was cut short and its copy of %s is no longer whole: put the world it "
            "replaced back in place",
            dir.string(), r.what);
    else if (r.in.empty() && !ended.empty())
        logger().warning(
            "A New World in %s was cut short: finished it. The world it replaced is kept in %s; the next "
            "server start makes the new world",
            dir.string(), ended.string());
    else if (ended.empty())
        logger().warning("A world change in %s was cut short: finished it; the world it replaced is removed",
                         dir.string());
    else
        logger().warning(
            "A world change in %s was cut short: finished it. The world of %s is in place; the world it "
            "replaced is kept in %s",
            dir.string(), r.what, ended.string());
    return true;
}

void settle_steps_for_tests(WorldChange::Step step) {
    std::lock_guard lock(settle_mu);
    settle_step = std::move(step);
}

}  // namespace ostrel::world
