// The gift table, switched-off gifts, server.properties and the RCON settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/config/config.hpp"
#include "temp_root.hpp"

namespace ostrel {
namespace {

using testing::write_file;
using Actions = std::vector<std::string>;

// Wraps the text as the "gifts" value whatever its kind, so "null" gives a present but null
// section, which is a different case from having no section at all.
Json with_gifts(const char* gifts) { return Json{{"gifts", Json::parse(gifts)}}; }

// The two spellings of rose are different JSON keys, so both survive parsing and only
// normalisation brings them together.
TEST(GiftTable, DisabledGiftsAndLaterKeysWin) {
    // "Rose " and "rose" are one gift key; the later list replaces the earlier one in its place.
    Json cfg = with_gifts(R"({"Rose ": "god_kit", "GG": "totem", "rose": ["nuke", "tp_to_end"],
                              "_disabled": ["ROSE"]})");
    // The disabled list is normalised like the keys, so "ROSE" switches off what was written as
    // "Rose ".
    EXPECT_EQ(disabled_gifts(cfg), std::set<std::string>{"rose"});

    // Without the second argument disabled gifts are left out: rose goes and gg alone remains.
    GiftTable on = gift_table(cfg);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(*on.find("gg"), Actions{"totem"});
    EXPECT_EQ(on.find("rose"), nullptr);

    // With true the disabled gifts stay in. Rose keeps position 0, where "Rose " first stood, but
    // carries the actions of the later "rose" list.
    GiftTable all = gift_table(cfg, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.entries()[0], (GiftTable::Entry{"rose", {"nuke", "tp_to_end"}}));
    EXPECT_EQ(all.entries()[1], (GiftTable::Entry{"gg", {"totem"}}));
}

TEST(GiftTable, DisabledEntriesOfEveryKind) {
    // Whole numbers and booleans are taken as their text (5655 becomes "5655"), while 2.5, null
    // and the nested list are skipped without an error.
    EXPECT_EQ(disabled_gifts(with_gifts(R"({"_disabled": [5655, "  Rose ", 2.5, null, ["x"], true]})")),
              (std::set<std::string>{"5655", "rose", "true"}));
    // A null section, a missing list, a null list and an empty list all mean that nothing is
    // disabled.
    for (const char* gifts : {R"({})", R"({"_disabled": null})", R"({"_disabled": []})", R"(null)"})
        EXPECT_TRUE(disabled_gifts(with_gifts(gifts)).empty()) << gifts;
    EXPECT_TRUE(disabled_gifts(Json::object()).empty());
}

TEST(GiftTable, ValuesAndKeys) {
    // A string becomes a list of one action and an object gives its keys, so {"nuke": 1} reads as
    // nuke. An empty list still makes an entry, which is why find must return a pointer to an
    // empty list there and not null.
    GiftTable t = gift_table(with_gifts(R"({"Heart Me": "god_kit", "Finger Heart": [], "5655": {"nuke": 1},
                                            "_names": {"5655": "Lion"}, "\u00c9clair": "totem"})"));
    EXPECT_EQ(*t.find("heart me"), Actions{"god_kit"});
    EXPECT_EQ(*t.find("finger heart"), Actions{});
    EXPECT_EQ(*t.find("5655"), Actions{"nuke"});
    // The key was written with a capital É, so lower-casing has to reach beyond ASCII.
    EXPECT_EQ(*t.find("\u00e9clair"), Actions{"totem"});
    EXPECT_FALSE(t.contains("_names"));
    // Trimming covers Unicode spaces such as the no-break and the ideographic space, but
    // whitespace inside the key is kept, here the tab.
    EXPECT_EQ(normalize_gift_key("\u00a0 Heart\tMe \u3000"), "heart\tme");

    // No gifts section: an empty table. A gift value of the wrong kind: a readable error.
    EXPECT_TRUE(gift_table(Json::object()).empty());
    EXPECT_THROW(gift_table(with_gifts(R"({"Rose": 5})")), ConfigError);
}

class ServerProperties : public testing::RootTest {};

// The text mixes CRLF, LF, a lone CR and a form feed, and each of them ends a line. If the form
// feed did not, gamemode would be swallowed into the value of level-name.
TEST_F(ServerProperties, TolerantReader) {
    const auto path = root() / "server.properties";
    write_file(path,
               "#Minecraft server properties\r\n"
               "  motd = a=b  \r\n"
               "#enable-rcon=true\n"
               "enable-rcon\n"
               "rcon.port=1\rrcon.port=25580\n"
               "level-name=w\x0c"
               "gamemode=survival\n"
               "empty=\n"
               "broken=caf\xE9!\n"
               "! bang=1\n");
    // A line splits at its first "=", so motd keeps "a=b", and a line without one is dropped. The
    // later rcon.port wins. The lone byte E9 is not valid UTF-8 and turns into U+FFFD. Only "#"
    // starts a comment, so "! bang" is an ordinary key.
    const std::map<std::string, std::string> expected = {
        {"motd", "a=b"}, {"rcon.port", "25580"},         {"level-name", "w"}, {"gamemode", "survival"},
        {"empty", ""},   {"broken", "caf\xEF\xBF\xBD!"}, {"! bang", "1"},
    };
    EXPECT_EQ(read_server_properties(path), expected);
    EXPECT_THROW(read_server_properties(root() / "missing.properties"), std::filesystem::filesystem_error);
}

class RconSettingsTest : public testing::RootTest {
protected:
    Json cfg(const char* minecraft) { return Json{{"minecraft", Json::parse(minecraft)}}; }
    // Returns the text of a ConfigError, or "" when nothing was thrown. Other exception types pass
    // through and fail the test, so conversion and file errors are checked with EXPECT_THROW
    // instead.
    std::string error_of(const Json& c) {
        try {
            rcon_settings(c);
        } catch (const ConfigError& e) {
            return e.what();
        }
        return "";
    }
    // The place that is read when the section has no server_properties entry.
    std::filesystem::path props() const { return root() / "server" / "server.properties"; }
};

TEST_F(RconSettingsTest, ConfiguredPasswordNeedsNoServerFolder) {
    // A port given as text may have spaces around it.
    EXPECT_EQ(
        rcon_settings(cfg(R"({"rcon_host": "localhost", "rcon_port": " 25590 ", "rcon_password": "pw"})")),
        (RconSettings{"localhost", 25590, "pw"}));
    // A fractional port is cut, not rounded: 25575.9 gives 25575. A missing host becomes
    // 127.0.0.1.
    EXPECT_EQ(rcon_settings(cfg(R"({"rcon_port": 25575.9, "rcon_password": "pw"})")),
              (RconSettings{"127.0.0.1", 25575, "pw"}));
    EXPECT_FALSE(std::filesystem::exists(root() / "server"));
}

TEST_F(RconSettingsTest, PasswordAndPortFromServerProperties) {
    write_file(props(), "enable-rcon=TRUE\nrcon.password=abc\nrcon.port=25580\n");
    // An empty password counts as none, so the properties file is read, and its port 25580 then
    // beats the configured 25575. The value of enable-rcon is compared without regard to case.
    EXPECT_EQ(rcon_settings(cfg(R"({"rcon_port": 25575, "rcon_password": ""})")),
              (RconSettings{"127.0.0.1", 25580, "abc"}));
    write_file(props(), "enable-rcon=true\nrcon.password=abc\n");
    // With no rcon.port in the file the configured port is used.
    EXPECT_EQ(rcon_settings(cfg(R"({"rcon_port": "25575"})")), (RconSettings{"127.0.0.1", 25575, "abc"}));

    // An absolute path is used as it stands; a relative one lies under ROOT.
    write_file(root() / "elsewhere" / "p.properties", "enable-rcon=true\nrcon.password=xyz\n");
    Json absolute = cfg("{}");
    absolute["minecraft"]["server_properties"] = (root() / "elsewhere" / "p.properties").string();
    EXPECT_EQ(rcon_settings(absolute).password, "xyz");
    EXPECT_EQ(rcon_settings(cfg(R"({"server_properties": "elsewhere/p.properties"})")).password, "xyz");
}

TEST_F(RconSettingsTest, Errors) {
    const std::string shown = props().string();
    EXPECT_EQ(error_of(cfg("{}")),
              "No rcon_password in config and " + shown +
                  " not found. Open the setup guide (Account & updates) and run the Server step.");
    write_file(props(), "enable-rcon=yes\nrcon.password=abc\n");
    EXPECT_EQ(error_of(cfg("{}")), "enable-rcon is not true in " + shown);
    write_file(props(), "rcon.password=abc\n");
    // A missing enable-rcon gives the same error as one with another value.
    EXPECT_EQ(error_of(cfg("{}")), "enable-rcon is not true in " + shown);
    write_file(props(), "enable-rcon=true\nrcon.password=\n");
    EXPECT_EQ(error_of(cfg("{}")), "rcon.password is empty in " + shown);
    EXPECT_EQ(error_of(Json::object()), "config.json is missing the 'minecraft' section");

    // Ports that are not whole numbers fail with a conversion error, the properties' port before
    // the empty password.
    write_file(props(), "enable-rcon=true\nrcon.password=\nrcon.port=25x\n");
    // "25x" is refused as a whole; its leading digits are not taken as port 25.
    EXPECT_THROW(rcon_settings(cfg("{}")), std::invalid_argument);
    EXPECT_THROW(rcon_settings(cfg(R"({"rcon_port": "abc", "rcon_password": "pw"})")), std::invalid_argument);
    // An explicit null is an error, unlike a port that is left out.
    EXPECT_THROW(rcon_settings(cfg(R"({"rcon_port": null, "rcon_password": "pw"})")), std::invalid_argument);

    // A folder where the properties file should be: the read error itself.
    std::filesystem::remove(props());
    // The file had to be removed first, because a directory cannot be made where a regular file
    // stands.
    std::filesystem::create_directories(props());
    EXPECT_THROW(rcon_settings(cfg("{}")), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace ostrel
