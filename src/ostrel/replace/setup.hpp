#pragma once

// The Chunk Replacement server: Block Destruction's server folder rules with this mode's title,
// and the removal of a retired data pack from every world of the folder before each start of the
// stopped server (installations that had it are cleaned up; nothing happens where it never was).

#include <filesystem>
#include <vector>

#include "ostrel/blocks/setup.hpp"
#include "ostrel/config/modes/replace.hpp"

namespace ostrel::replace {

// The retired domain gifts' data pack.
inline constexpr const char* OLD_DATAPACK = "velmora_domains";

// The pack's folders in the server folder's worlds (<world>/datapacks/velmora_domains).
std::vector<std::filesystem::path> old_datapacks(const std::filesystem::path& server_dir);

// Deletes them (the server must be stopped) and returns how many went.
int remove_old_datapacks(const std::filesystem::path& server_dir);

class ReplaceServer : public blocks::BlocksServer {
public:
    static constexpr const char* TITLE = NAME;
    using BlocksServer::BlocksServer;
    std::string title() const override { return TITLE; }
    void refresh_plugin() override;
};

}  // namespace ostrel::replace
