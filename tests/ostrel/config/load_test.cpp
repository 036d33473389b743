// Loading a configuration file: paths, encodings, syntax errors, and the shipped config.json.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/config/config.hpp"
#include "special_files.hpp"
#include "temp_root.hpp"

namespace ostrel {
namespace {

using testing::read_file;
using testing::write_file;

// The smallest text these tests load without an error. It is written over several lines on
// purpose: the line-end test turns those breaks into CRLF. The one gift points at "nuke", which
// the actions section defines.
const char* MINIMAL = R"({
  "tiktok": {},
  "minecraft": {"player": ""},
  "voting": {},
  "mobs": {"chat_allowed": ["zombie"]},
  "bosses": {"_rev": 4},
  "performance": {},
  "actions": {"sound_only": {"type": "sound"}, "tp_to_end": {"type": "tp_end"},
              "nuke": {"type": "nuke", "_rev": 6}},
  "gifts": {"Rose": "nuke"}
})";

// Gives the ConfigError's text, or "" if the file loads, so a load that wrongly succeeds shows up
// as a failed comparison. An exception of another type is not caught here and fails the calling
// test. Passing {} makes an empty path, which selects the default config.json.
std::string error_of(const std::filesystem::path& path) {
    try {
        load_config(path);
    } catch (const ConfigError& e) {
        return e.what();
    }
    return "";
}

class LoadConfig : public testing::RootTest {};

TEST_F(LoadConfig, DefaultPathIsConfigJsonInRoot) {
    write_file(root() / "config.json", MINIMAL);
    const std::string expected = (root() / "config.json").string();
    EXPECT_EQ(load_config()["_path"], expected);
    // An empty path counts as no path: both calls resolve to config.json in the root and stamp the
    // resolved path.
    EXPECT_EQ(load_config("")["_path"], expected);
    // A path given by the caller is stamped as given.
    write_file(root() / "config_horror.json", MINIMAL);
    const std::string mode_file = (root() / "config_horror.json").string();
    EXPECT_EQ(load_config(mode_file)["_path"], mode_file);
}

TEST_F(LoadConfig, ByteOrderMarkAndLineEndsDoNotChangeTheResult) {
    write_file(root() / "plain.json", MINIMAL);
    write_file(root() / "bom.json", std::string("\xEF\xBB\xBF") + MINIMAL);
    std::string crlf;
    // Each \n becomes \r\n and other characters are copied as they are. The file written from this
    // also starts with the mark, so the two Windows habits are tested together.
    for (char c : std::string(MINIMAL)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(root() / "crlf.json", "\xEF\xBB\xBF" + crlf);

    Json plain = load_config(root() / "plain.json");
    Json bom = load_config(root() / "bom.json");
    Json windows = load_config(root() / "crlf.json");
    // The stamped path differs between the three files by design, so it has to go before the
    // contents can be compared.
    plain.erase("_path");
    bom.erase("_path");
    windows.erase("_path");
    EXPECT_EQ(bom, plain);
    EXPECT_EQ(windows, plain);
}

TEST_F(LoadConfig, MissingFileNamesThePathAsGiven) {
    const auto path = root() / "config_parkour.json";
    EXPECT_EQ(error_of(path), "Config file not found: " + path.string());
    write_file(root() / "config.json", "");
    std::filesystem::remove(root() / "config.json");
    // With no path given there is nothing to repeat, so the message names the default path that
    // was tried.
    EXPECT_EQ(error_of({}), "Config file not found: " + (root() / "config.json").string());
}

TEST_F(LoadConfig, SyntaxErrorsNameTheFileWithLineAndColumn) {
    const auto starts_with = [](const std::string& s, const std::string& prefix) {
        // compare looks at no more than prefix.size() characters from position 0, so a message
        // shorter than the prefix counts as a mismatch and does not throw.
        return s.compare(0, prefix.size(), prefix) == 0;
    };
    struct Case {
        std::string text;
        std::string prefix;
    };
    const Case cases[] = {
        {"", "config_horror.json is not valid JSON (line 1, col 1): "},
        {"{\n  \"a\": 1,\n    x\n}", "config_horror.json is not valid JSON (line 3, col 5): "},
        {"{\r\n  \"a\": 1,\r\n    x\r\n}", "config_horror.json is not valid JSON (line 3, col 5): "},
        {"\xEF\xBB\xBF{\n  \"a\": 1,\n    x\n}", "config_horror.json is not valid JSON (line 3, col 5): "},
    };
    for (const auto& c : cases) {
        write_file(root() / "config_horror.json", c.text);
        std::string message = error_of(root() / "config_horror.json");
        EXPECT_TRUE(starts_with(message, c.prefix)) << message;
        // The words after the prefix come from the parser, so the test asks that there are some
        // and does not fix their wording.
        EXPECT_GT(message.size(), c.prefix.size()) << "the parser's description is missing";
    }
}

// What cannot be read at all is a configuration problem in the reader's text, which names the
// file, said in bounded time: a folder, a FIFO (which would block the start for good), a file over
// 16 MB (a link to /dev/zero would fill memory) and one the system refuses to open (a link loop,
// as a missing read permission would be). Bytes that are read but are not UTF-8 are one too.
TEST_F(LoadConfig, UnreadableFilesAreAConfigErrorInTheReadersText) {
    namespace fs = std::filesystem;
    const fs::path p = root() / "config.json";
    // Each row builds one kind of unreadable thing at the same path and gives the whole expected
    // text. The sparse file is 16777217 bytes, one byte over the limit. The last row links the
    // path to itself, which the system gives up on when following it.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string error;
    } rows[] = {
        {"a folder", [&] { fs::create_directory(p); }, p.string() + " is a folder, not a file."},
        {"a FIFO", [&] { testing::make_fifo(p); }, p.string() + " is a pipe, not a file."},
        {"over 16 MB", [&] { testing::make_sparse(p, 16 * 1048576 + 1); },
         p.string() + " is larger than 16 MB."},
        {"refused by the system", [&] { fs::create_symlink(p, p); },
         "Could not read " + p.string() + ": Too many levels of symbolic links"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the previous row left, since each row needs the path free. remove_all
        // deletes a link itself and does not follow it, so the looping link goes too.
        fs::remove_all(p);
        row.make();
        std::string error;
        EXPECT_TRUE(testing::returns_in_time(
            [&] {
                try {
                    load_config();
                } catch (const ConfigError& e) {
                    error = e.what();
                } catch (const std::exception& e) {
                    // Another exception type is turned into text, so the row fails with a readable
                    // difference and the remaining rows still run.
                    error = std::string("not a ConfigError: ") + e.what();
                }
            },
            p));
        EXPECT_EQ(error, row.error);
    }
    fs::remove_all(p);

    // 0xE9 is é in Latin-1, but in UTF-8 it opens a longer sequence, and the quote after it cannot
    // continue one. Positions count from 0: 25 characters up to the opening quote of the value,
    // then c, a, f at 25 to 27, so the bad byte is at 28.
    write_file(root() / "latin1.json", "{\"tiktok\": {\"username\": \"caf\xE9\"}}");
    EXPECT_EQ(error_of(root() / "latin1.json"),
              "latin1.json is not valid UTF-8: 'utf-8' codec can't decode byte 0xe9 in position 28: invalid "
              "continuation byte");
}

// The server's server.properties is read under the same rule: a FIFO is refused at once.
TEST_F(LoadConfig, ServerPropertiesThatAreNoFileAreRefusedAtOnce) {
    const auto p = root() / "server" / "server.properties";
    testing::make_fifo(p);
    EXPECT_EQ(testing::refusal_in_time([&] { read_server_properties(p); }, p),
              p.string() + " is a pipe, not a file.");
}

TEST_F(LoadConfig, TopLevelThatIsNotAnObjectIsAConfigError) {
    write_file(root() / "config.json", "[1, 2]");
    // The text is valid JSON, so the parser accepts it and the refusal comes from the check of the
    // top-level type. This message carries the bare file name, not the full path as for an
    // unreadable file.
    EXPECT_EQ(error_of({}), "config.json must hold one JSON object { ... }, not a list");
}

TEST_F(LoadConfig, UpgradesInMemoryAndLeavesTheFileAlone) {
    // Older content on purpose: no actions section, and a warden lifetime of 180 that must come
    // back as 120.
    const std::string text = R"({"tiktok": {}, "minecraft": {}, "voting": {}, "mobs": {"chat_allowed": []},
        "bosses": {"lifetime_per_type": {"warden": 180}}, "performance": {},
        "gifts": {"Rose": "nuke"}})";
    write_file(root() / "config.json", text);
    Json cfg = load_config();
    // No actions section: the built-in step adds one before the checks look for it.
    EXPECT_EQ(cfg["actions"]["nuke"]["_rev"], ACTIONS_REV);
    EXPECT_TRUE(cfg["actions"].contains("sound_only"));
    EXPECT_EQ(cfg["bosses"]["lifetime_per_type"]["warden"], 120);
    // Byte for byte the same text: the upgrade stays in the returned object, and no temporary file
    // is left beside it either.
    EXPECT_EQ(read_file(root() / "config.json"), text);
    EXPECT_FALSE(std::filesystem::exists(root() / "config.tmp"));
}

TEST_F(LoadConfig, WithoutGiftsFailsTheChecks) {
    // The other sections are all there, so gifts is what the check stops at. Unlike actions, a
    // missing gifts section is not filled in.
    write_file(root() / "config.json", R"({"tiktok": {}, "minecraft": {}, "voting": {},
        "mobs": {"chat_allowed": []}, "bosses": {}, "performance": {}})");
    EXPECT_EQ(error_of({}), "config.json is missing the 'gifts' section");
}

// The configuration that ships with the installation loads, is already up to date, and its
// gifts and RCON settings resolve.
TEST_F(LoadConfig, ShippedConfigurationPasses) {
    const auto shipped = std::filesystem::path(OSTREL_CONFIG_TEST_SOURCE_DIR) / "assets" / "config.json";
    std::filesystem::copy_file(shipped, root() / "config.json");

    Json cfg = load_config();
    // Parsed without load_config, which adds missing built-in actions in memory and would hide
    // that the shipped file lacks them.
    Json as_file = Json::parse(read_file(shipped));
    EXPECT_EQ(add_builtin_actions(as_file), std::vector<std::string>{})
        << "the shipped actions are out of date";

    for (const char* section : {"follow", "gameplay", "sounds", "world_pool"})
        EXPECT_TRUE(cfg.contains(section));
    EXPECT_EQ(cfg["minecraft"]["player"], "");
    for (const auto& [key, value] : cfg["gifts"].items()) {
        // Keys with a leading underscore are not gifts, so an empty value is allowed there.
        if (key[0] == '_') continue;
        EXPECT_FALSE(value.empty()) << key;
    }
    const GiftTable gifts = gift_table(cfg);
    for (const char* gift : {"rose", "gg", "heart me"}) EXPECT_TRUE(gifts.contains(gift)) << gift;

    write_file(root() / "server" / "server.properties",
               "enable-rcon=true\nrcon.port=25575\nrcon.password=s3cret\n");
    // The port and the password match the properties file written above. The host is not in that
    // file, so it has to come from elsewhere.
    EXPECT_EQ(rcon_settings(cfg), (RconSettings{"127.0.0.1", 25575, "s3cret"}));
}

}  // namespace
}  // namespace ostrel
