#include "ostrel/world/install_stage.hpp"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "ostrel/server/ownership.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/world/folder_move.hpp"

namespace ostrel::world {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view INSTALL_SUFFIX = ".install.part";
constexpr const char* INSTALL_RECORD_NAME = "record";  // the file name of the install's record in `dir`
constexpr const char* INSTALL_LANDING = "landing";     // written just before the staged folder is renamed

bool install_is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool install_is_there(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// A plain name of one entry of the folder, never a path out of it.
bool install_plain_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

// The part names of the downloads and copies into a server folder: "paper.jar.part", the download's
// own "paper.<8 hexadecimal digits>.part", and "<plugin>.jar.part" in plugins/.
bool download_part_name(const std::string& n, bool in_plugins) {
    if (in_plugins) return n.size() > 9 && n.ends_with(".jar.part");
    if (n == "paper.jar.part") return true;
    constexpr std::string_view head = "paper.", tail = ".part";
    if (n.size() != head.size() + 8 + tail.size() || !n.starts_with(head) || !n.ends_with(tail)) return false;
    const std::string_view tag = std::string_view(n).substr(head.size(), 8);
    return std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

fs::path install_scratch(const fs::path& dir, const std::string& name) { return dir / (name + std::string(INSTALL_SUFFIX)); }

InstallStage::InstallStage(fs::path dir, std::string name, fs::path record)
    : dir_(std::move(dir)), name_(std::move(name)), scratch_(install_scratch(dir_, name_)) {
    remove_folder(scratch_);  // what a killed install of the same folder left
    fs_step("write", scratch_);
    fs::create_directory(scratch_);
    // The record's name first: a settle after a kill past the landing knows the folder is this
    // install's only by it.
    write_atomic(scratch_ / INSTALL_RECORD_NAME, record.filename().string());
}

void InstallStage::land() {
    sync_tree(staged());
    fs_step("write", scratch_ / INSTALL_LANDING);
    write_atomic(scratch_ / INSTALL_LANDING, name_);
    rename_folder(staged(), dir_ / name_);
    sync_folder(dir_);
}

void InstallStage::done() {
    try {
        remove_folder(scratch_);
    } catch (const fs::filesystem_error&) {
        // The next settle removes it: the record stands, so the folder in place stays.
    }
}

bool install_leftovers_there(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().ends_with(INSTALL_SUFFIX)) return true;
    return false;
}

std::vector<std::string> remove_install_leftovers(const fs::path& dir) {
    std::vector<std::string> gone;
    for (const auto& e : list_folder(dir)) {
        const std::string n = e.path().filename().string();
        if (!n.ends_with(INSTALL_SUFFIX) || n.size() == INSTALL_SUFFIX.size() || !install_is_folder(e.path())) continue;
        const std::string target = n.substr(0, n.size() - INSTALL_SUFFIX.size());
        std::string record;
        try {
            record = read_text(e.path() / INSTALL_RECORD_NAME);
        } catch (const std::exception&) {
            // Cut before its record's name was written: nothing of it landed.
        }
        // Landed (its staged folder gone after the landing note) without its record: the folder in
        // place is the install's own, never whole for sure.
        const bool landed = install_is_there(e.path() / INSTALL_LANDING) && !install_is_there(e.path() / "staged");
        if (landed && install_plain_name(record) && install_plain_name(target) && !install_is_there(dir / record) &&
            install_is_folder(dir / target)) {
            remove_folder(dir / target);
            gone.push_back(target);
        }
        remove_folder(e.path());
        gone.push_back(n);
    }
    if (!gone.empty()) sync_folder(dir);
    return gone;
}

std::vector<fs::path> download_leftovers(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const bool in_plugins : {false, true}) {
        std::error_code ec;
        for (fs::directory_iterator it(in_plugins ? dir / "plugins" : dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (download_part_name(it->path().filename().string(), in_plugins) &&
                it->symlink_status(type_ec).type() == fs::file_type::regular && !ownership::open_anywhere(it->path()))
                found.push_back(it->path());
        }
    }
    return found;
}

std::vector<std::string> remove_download_leftovers(const fs::path& dir) {
    std::vector<std::string> gone;
    for (const fs::path& part : download_leftovers(dir))
        if (::unlink(part.c_str()) == 0) gone.push_back(part.lexically_relative(dir).string());
    if (!gone.empty()) {
        sync_folder(dir);
        if (fs::is_directory(dir / "plugins")) sync_folder(dir / "plugins");
    }
    return gone;
}

}  // namespace ostrel::world
