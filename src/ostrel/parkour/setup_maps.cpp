// The parkour maps: the archive check that proves a file is the map, the hand-downloaded file in the
// Downloads folder, and the installation of a map into its own world folder, unchanged.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/dropper/world.hpp"
#include "ostrel/parkour/setup.hpp"
#include "ostrel/server/jre_archive.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/world/folder_move.hpp"
#include "ostrel/world/install_stage.hpp"
#include "ostrel/world/world_change.hpp"

namespace ostrel::parkour {

namespace fs = std::filesystem;
using server_setup::SetupError;

namespace {

// The archive could not be read as a ZIP at all (not one, or a broken central directory).
struct NotAZip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ZipMember {
    std::string name;
    unsigned type = 0;
};

// Every member's name and kind in archive order, and whether each one's data read back cleanly
// (its CRC included).
std::vector<ZipMember> read_zip(const fs::path& z, bool& intact) {
    archive* a = archive_read_new();
    if (!a) throw std::bad_alloc();
    struct Free {
        archive* a;
        ~Free() { archive_read_free(a); }
    } free_reader{a};
    const auto not_a_zip = [&] {
        const char* text = archive_error_string(a);
        throw NotAZip(text ? text : "not a ZIP archive");
    };
    archive_read_support_format_zip_seekable(a);
    if (archive_read_open_filename(a, z.c_str(), 65536) != ARCHIVE_OK) not_a_zip();
    std::vector<ZipMember> members;
    intact = true;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) not_a_zip();
        if (r != ARCHIVE_OK) intact = false;
        const char* name = archive_entry_pathname(entry);
        if (!name) name = archive_entry_pathname_utf8(entry);
        members.push_back({name ? name : "", archive_entry_filetype(entry)});
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int d = archive_read_data_block(a, &block, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            if (d != ARCHIVE_OK) {
                // A bad CRC is only a warning to libarchive; any fault in the data is damage here.
                intact = false;
                if (d < ARCHIVE_WARN) break;
            }
        }
    }
    return members;
}

// "..", split at "/" and at "\" (a separator where the program was made).
bool has_dotdot(std::string_view name) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.substr(start, i - start) == "..") return true;
            start = i + 1;
        }
    }
    return false;
}

std::string sha256_of_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
    server_setup::Sha256 digest;
    std::vector<char> piece(65536);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        digest.update(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
    return digest.hex();
}

// After a failed install: the scratch, and a map in place without its record, go at once.
void leave_nothing(const fs::path& sd) {
    try {
        world::remove_install_leftovers(sd);
    } catch (const std::exception&) {
        // The next settle of the folder tries again.
    }
}

}  // namespace

std::string detail::local_stamp(double wall) {
    const std::time_t t = static_cast<std::time_t>(wall);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &tm);
    return text;
}

std::string _fn_path(std::string_view top, std::string_view ref) {
    const std::size_t colon = ref.find(':');
    const std::string_view ns = ref.substr(0, colon);
    const std::string_view path =
        colon == std::string_view::npos ? std::string_view() : ref.substr(colon + 1);
    return std::string(top) + "datapacks/main/data/" + std::string(ns) + "/function/" + std::string(path) +
           ".mcfunction";
}

void check_map_zip(const fs::path& z, std::string_view map_id) {
    const MapInfo& info = map_info(map_id);
    {
        // A file that cannot be opened at all (gone, no access) is a file error, not a bad map file.
        const int fd = ::open(z.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw fs::filesystem_error("cannot read file", z,
                                       std::error_code(errno, std::generic_category()));
        ::close(fd);
    }
    std::vector<ZipMember> members;
    bool intact = true;
    try {
        members = read_zip(z, intact);
    } catch (const NotAZip&) {
        throw SetupError("The " + info.name + " download is not a valid map file. Try again.",
                         std::current_exception());
    }
    if (!intact) throw SetupError("The " + info.name + " download is damaged. Try again.");

    const std::string top = info.zip_top + "/";
    std::vector<std::string> required = {top + "level.dat", _fn_path(top, info.levels_fn)};
    if (map_id == "pp3") required.push_back(_fn_path(top, "main:set_spawnpoint"));
    if (map_id == "l100_2") required.push_back(_fn_path(top, "common:ingame/checkpoint/checkpoint/set"));
    for (const std::string& need : required) {
        if (std::none_of(members.begin(), members.end(), [&](const ZipMember& m) { return m.name == need; }))
            throw SetupError(
                "The file from " + info.site + " is not the " + info.name +
                " map this mode was made for (its level system is missing). Nothing was installed.");
    }
    for (const ZipMember& m : members) {
        // Only files and folders: a link in a world could point the game server anywhere.
        const bool plain = m.type == AE_IFREG || m.type == AE_IFDIR;
        if (m.name.rfind(top, 0) != 0 || has_dotdot(m.name) || !plain)
            throw SetupError("Unexpected file in the " + info.name + " download: " + m.name +
                             ". Nothing was installed.");
    }
}

fs::path downloads_dir() {
    const char* profile = std::getenv("USERPROFILE");
    if (profile && *profile) return fs::path(profile) / "Downloads";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / "Downloads";
}

std::optional<fs::path> find_import(std::string_view map_id, const std::optional<fs::path>& folder) {
    const MapInfo& info = map_info(map_id);
    if (info.zip_glob.empty()) return std::nullopt;
    const fs::path dir = folder ? *folder : downloads_dir();
    std::vector<std::pair<fs::file_time_type, fs::path>> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // The browser's name in any letter case, as the platform the program was made for matches.
        if (!it->is_regular_file() ||
            ::fnmatch(info.zip_glob.c_str(), it->path().filename().c_str(), FNM_CASEFOLD) != 0)
            continue;
        candidates.emplace_back(it->last_write_time(), it->path());
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [time, path] : candidates) {
        try {
            check_map_zip(path, map_id);
            return path;
        } catch (const SetupError&) {
            // Not the map (or damaged): skipped without a word.
        }
    }
    return std::nullopt;
}

std::string detail::install_dropper(const fs::path& sd, std::string_view map_id) {
    const fs::path world = sd / map_info(map_id).world;
    if (fs::exists(fs::symlink_status(world))) return dropper::world::prepare(world, map_id);
    // The first install is staged as a map is: its pack and tables are made beside the folder and
    // land whole, and the info record that prepare writes comes last.
    world::InstallStage stage(sd, world.filename().string(),
                              sd / ("velmora_parkour_" + world.filename().string() + ".json"));
    std::string said;
    try {
        dropper::world::install_pack(stage.staged());
        dropper::world::write_tables(stage.staged(), std::nullopt, map_id);
        stage.land();
        said = dropper::world::prepare(world, map_id);
    } catch (...) {
        leave_nothing(sd);
        throw;
    }
    stage.done();
    return said;
}

std::string install_map(const fs::path& sd, const Progress& progress, const Opener& opener,
                        std::string_view map_id, const std::string& url,
                        const std::optional<fs::path>& zip_path_given) {
    const MapInfo& info = map_info(map_id);
    const fs::path world = sd / info.world;
    if (is_dropper(map_id)) {
        if (fs::exists(fs::symlink_status(world))) return dropper::world::prepare(world, map_id);
        fs::create_directories(sd);
        const world::ChangeLock held(sd);
        return detail::install_dropper(sd, map_id);
    }
    if (map_installed(sd, map_id)) return info.name + " is there.";

    const std::string address = url.empty() ? info.url : url;
    std::optional<fs::path> zip_path = zip_path_given;
    if (address.empty() && !zip_path) {
        // Without an address or a file pattern this build knows no source for the map at all.
        if (info.zip_glob.empty())
            throw SetupError(
                info.name +
                " can't be downloaded by this build of Velmora: its download address is not set. Nothing "
                "was installed.");
        zip_path = find_import(map_id);
        if (!zip_path)
            throw SetupError(
                info.name + " by " + info.creator + " comes from " + info.site +
                ", which doesn't allow apps to download maps. Click 'Open the map page', press Download "
                "there, then Prepare again: Velmora finds the file in your Downloads folder and sets it "
                "up.");
    }

    fs::create_directories(sd);
    // The world folder moves as a world change's do: another program's change or install of this
    // folder refuses this one, and one that ended meanwhile may have put the map in place.
    const world::ChangeLock held(sd);
    if (map_installed(sd, map_id)) return info.name + " is there.";
    std::string source, sha256;
    // Staged as a world change stages: built beside the folder, synced, renamed into place, the
    // record last. A kill at any instant leaves only what the next settle of the folder removes.
    world::InstallStage stage(sd, info.world, info_file(sd, map_id));
    try {
        const fs::path archive = stage.scratch() / "map.zip";
        if (zip_path) {
            world::fs_step("copy", archive);
            fs::copy_file(*zip_path, archive);
            source = info.page + " (downloaded by the streamer: " + zip_path->filename().string() + ")";
        } else {
            source = address;
            _download(address, archive, "", progress, opener, info.name);
        }
        sha256 = sha256_of_file(archive);
        check_map_zip(archive, map_id);
        const fs::path x = stage.scratch() / "x";
        fs::create_directory(x);
        world::fs_step("write", x);
        server_setup::detail::extract_checked(archive, server_setup::detail::ArchiveKind::Zip, x);
        const fs::path map_dir = x / info.zip_top;
        fs::remove(map_dir / "session.lock");
        world::fs_step("write", map_dir);
        write_tables(map_id, map_dir);
        world::rename_folder(map_dir, stage.staged());
        if (fs::exists(fs::symlink_status(world))) {
            // A folder of that name that is no installed map (one without level.dat, say) may be the
            // streamer's: set aside, never deleted, so the map can still be installed.
            fs::path aside = world;
            aside += "_leftover_" + detail::local_stamp(static_cast<double>(std::time(nullptr)));
            world::rename_folder(world, aside);
            logger().warning(
                "The folder %s was not a complete map; it was set aside as %s and %s is installed anew",
                world.string(), aside.string(), info.name);
        }
        stage.land();

        Json record = Json::object();
        record["map"] = info.name;
        record["creator"] = info.creator;
        record["source"] = source;
        record["sha256"] = sha256;
        record["made_for"] = info.made_for;
        record["minecraft"] = MC_VERSION;
        world::fs_step("write", info_file(sd, map_id));
        write_atomic(info_file(sd, map_id), dump_indented(record, 1));
    } catch (...) {
        leave_nothing(sd);
        throw;
    }
    stage.done();
    install_compat(sd, map_id);
    const std::string how = zip_path ? "from your download from" : "downloaded from";
    return info.name + " by " + info.creator + " " + how + " " + info.site + " and installed (unchanged).";
}

}  // namespace ostrel::parkour
