#pragma once

// The Block Destruction server folder, made in about a second from the Survival server's: Paper,
// its settings and the Felnor plugin's settings copied, the large library folders as hard links,
// no world (the server creates a new one on its first start). The folder keeps the Survival
// server's address, ports and RCON password: one mode's server runs at a time. BlocksServer is
// the PaperServer of that folder; before the base start it prepares the folder and refreshes the
// plugin jar. Chunk Replacement's server derives from it with its own title.
//
// All of it is blocking file work on the calling thread (like every PaperServer operation).

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/config/modes/blocks.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/util/errors.hpp"

namespace ostrel::blocks {

inline const std::vector<std::string> COPY_FILES = {
    "paper.jar",   "eula.txt",       "bukkit.yml",     "spigot.yml",      "commands.yml",         "help.yml",
    "permissions.yml", "ops.json", "whitelist.json", "banned-ips.json", "banned-players.json", "usercache.json"};
inline const std::vector<std::string> LINK_DIRS = {"libraries", "versions", "cache"};
inline const std::vector<std::string> PLUGIN_SETTINGS = {"config.yml", "godpick.yml", "mobs.yml"};

// A source folder that is not a Survival server yet; the text is for the user.
class SetupError : public UserError {
public:
    using UserError::UserError;
};

// Makes `to` a hard link to `from`; throws std::filesystem::filesystem_error when it cannot.
using LinkFn = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// The folder holds paper.jar, server.properties and eula.txt as regular files, and the
// server.properties switches RCON on with a password.
bool ready(const std::filesystem::path& dst);

// Makes `dst` a Paper server like `src` without its worlds: "ready" when it was ready already
// (the source is not looked at), "prepared" after making it. server.properties is written last, in
// one rename, so a preparation that broke off runs again at the next start. Throws SetupError when the
// source is not set up, std::filesystem::filesystem_error for file-system failures. `link`
// replaces the hard link (tests make it fail).
std::string prepare(const std::filesystem::path& src, const std::filesystem::path& dst,
                    const std::string& title = NAME, const LinkFn& link = {});

// The newest Felnor jar by file time: the program's own plugin/Felnor.jar, then the source's
// plugins/Felnor.jar; the program's on equal times. None when neither exists.
std::optional<std::filesystem::path> newest_plugin(const std::optional<std::filesystem::path>& src = std::nullopt);

// Mirrors the tree `src` into `dst`: every folder re-created, every file a hard link (a copy that
// keeps its modification time where no link can be made); files already present stay and are
// not counted. Returns the number of files placed.
int link_tree(const std::filesystem::path& src, const std::filesystem::path& dst, const LinkFn& link = {});

// `p` when absolute, else `p` under ROOT.
std::filesystem::path abs(const std::filesystem::path& p);

class BlocksServer : public server_proc::PaperServer {
public:
    static constexpr const char* TITLE = NAME;

    explicit BlocksServer(const Json& cfg, Clock& clock = default_clock());

    // The mode's title ("Block Destruction"; a derived mode names its own).
    virtual std::string title() const { return TITLE; }
    std::string start() override;
    std::vector<std::filesystem::path> app_plugins() override;
    // Before each start of a stopped server: the newest jar by time, and blocks.yml where missing.
    virtual void refresh_plugin();
    // The world name of this folder ("world" without server.properties or level-name).
    std::string level() const;
    const std::filesystem::path& source() const { return source_; }

    LinkFn link;  // the hard link of the preparation; tests make it fail

private:
    std::filesystem::path source_;
};

}  // namespace ostrel::blocks
