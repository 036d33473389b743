/*
 * Checks how a run's summary becomes the document for the web pages, and how the gift bound to a
 * save action is chosen from the configuration. The first part passes a fixed time and compares
 * values and key order. The second writes a catalogue and pictures into a temporary directory and
 * looks for the gift there. The two meet in the save_gift entry: the lookup yields id, name and
 * icon path, and the document passes on just the first two.
 */
#include "ostrel/overlay/web_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ostrel/overlay/save_gift.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;

// One note as the pages get it: id, text, colour and time. The id is repeated in the text, so a
// failed comparison shows which notes were kept.
Json note(int id) { return Json::array({id, "Level " + std::to_string(id), "gold", 1700000000.5}); }

TEST(WebState, TheDocumentTakesItsDefaultsAndHidesThePicturePath) {
    Json eight_notes = Json::array();
    for (int i = 1; i <= 8; ++i) eight_notes.push_back(note(i));
    const Json countdown = {{"remaining", 12.5}, {"total", 30}};
    struct Case {
        std::string name;
        Json summary;  // "none": no summary at all
        Json want;     // without "t"
    };
    // Level 0 is reported as 1 and a missing levels as 100. Of the notes 1 to 8 the last five
    // stay, 4 to 8. The phase key is not passed on, and an empty save_gift object becomes null,
    // while one with just an id gets an empty name.
    const std::vector<Case> cases = {
        {"no summary", "none", nullptr},
        {"an empty summary", Json::object(), nullptr},
        {"level 0 and no levels",
         {{"level", 0}},
         {{"level", 1},
          {"levels", 100},
          {"completed", false},
          {"reset", nullptr},
          {"notes", Json::array()},
          {"save_gift", nullptr}}},
        {"a running Parkour summary",
         {{"level", 37},
          {"levels", 100},
          {"completed", false},
          {"reset", countdown},
          {"notes", eight_notes},
          {"save_gift",
           {{"id", "5655"}, {"name", "Rose"}, {"icon", "/home/streamer/state/gift_icons/5655.png"}}},
          {"phase", "playing"}},
         {{"level", 37},
          {"levels", 100},
          {"completed", false},
          {"reset", countdown},
          {"notes", Json::array({note(4), note(5), note(6), note(7), note(8)})},
          {"save_gift", {{"id", "5655"}, {"name", "Rose"}}}}},
        {"a Playrooms summary",
         {{"reset", nullptr}, {"notes", Json::array({note(1)})}, {"save_gift", Json::object()}},
         {{"level", 1},
          {"levels", 100},
          {"completed", false},
          {"reset", nullptr},
          {"notes", Json::array({note(1)})},
          {"save_gift", nullptr}}},
        {"a SAVE gift without a name",
         {{"level", 2}, {"completed", true}, {"save_gift", {{"id", "7"}}}},
         {{"level", 2},
          {"levels", 100},
          {"completed", true},
          {"reset", nullptr},
          {"notes", Json::array()},
          {"save_gift", {{"id", "7"}, {"name", ""}}}}},
    };
    for (const auto& c : cases) {
        // The text "none" stands for a null pointer, which is a different input from an empty
        // object; both must give a null document.
        const Json* summary = c.summary == "none" ? nullptr : &c.summary;
        Json doc = overlay::web_state_at(summary, 1700000123.25);
        if (c.want.is_null()) {
            EXPECT_TRUE(doc.is_null()) << c.name;
            continue;
        }
        Json want = c.want;
        // Added last, because the comparison of the dumped text below also fixes t as the final
        // key.
        want["t"] = 1700000123.25;
        EXPECT_EQ(doc, want) << c.name;
        EXPECT_EQ(dump_line(doc), dump_line(want)) << c.name << ": key order";
    }
}

class SaveGiftTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir.path() / "gift_icons"); }

    // The stream is a temporary, so the file is written and closed before the lookup reads it; a
    // second call replaces the contents.
    void catalogue(const std::string& text) { std::ofstream(dir.path() / "gift_catalog.json") << text; }
    void picture(const std::string& id) { std::ofstream(dir.path() / "gift_icons" / (id + ".png")) << "png"; }
    std::string icon(const std::string& id) const {
        return (dir.path() / "gift_icons" / (id + ".png")).string();
    }
    // Two of the four actions save, pk_save and my_save. The other two are there to be passed
    // over: one has the same type with another op, the other has no op.
    Json find(const Json& gifts) const {
        const Json cfg = {{"actions",
                           {{"pk_save", {{"type", "parkour"}, {"op", "save"}}},
                            {"my_save", {{"type", "parkour"}, {"op", "save"}, {"label", "Saved!"}}},
                            {"punch", {{"type", "parkour"}, {"op", "punch"}}},
                            {"boss", {{"type", "boss"}}}}},
                          {"gifts", gifts}};
        return overlay::save_gift(cfg, dir.path());
    }

    TempDir dir;
};

TEST_F(SaveGiftTest, TheFirstGiftOnASaveActionWins) {
    catalogue(R"({"fetched_at": 1, "gifts": [{"id": 10, "name": "Rose"}, {"id": 9, "name": "Rose"},
                                            {"id": 5655, "name": "Rosa"}, {"id": 77, "name": "Lion"}]})");
    // Lion comes first but only punches, so it is skipped. 5655 wins because one action in its
    // list saves, even though it is not the first. Its name comes from _names and not from the
    // catalogue, which says Rosa.
    const Json two = {{"Lion", "punch"},
                      {"5655", Json::array({"boss", "pk_save"})},
                      {"Rose", "my_save"},
                      {"_names", {{"5655", "Rose Bouquet"}}}};
    // The icon stays empty until a picture file for that id exists.
    EXPECT_EQ(find(two), (Json{{"id", "5655"}, {"name", "Rose Bouquet"}, {"icon", ""}}));
    picture("5655");
    EXPECT_EQ(find(two), (Json{{"id", "5655"}, {"name", "Rose Bouquet"}, {"icon", icon("5655")}}));

    // Switched off, the next one wins: found by name, the first id in plain text order.
    Json off = two;
    off["_disabled"] = Json::array({"5655"});
    // Two catalogue gifts are called Rose, with ids 10 and 9. Compared as text "10" sorts before
    // "9", so 10 is taken, and the name is the configured key in lower case.
    EXPECT_EQ(find(off), (Json{{"id", "10"}, {"name", "rose"}, {"icon", ""}}));
    picture("10");
    EXPECT_EQ(find(off), (Json{{"id", "10"}, {"name", "rose"}, {"icon", icon("10")}}));

    // Gifts without a save action give null, not an object with empty fields.
    EXPECT_TRUE(find(Json{{"Lion", "punch"}, {"Rose", "boss"}}).is_null());
    EXPECT_TRUE(find(Json::object()).is_null());
}

TEST_F(SaveGiftTest, WhatTheCatalogueCannotTell) {
    struct Case {
        std::string name;
        std::string catalogue;  // "": no file
        Json gifts;
        Json want;
    };
    const std::string known = R"({"fetched_at": 1, "gifts": [{"id": 77, "name": "Lion"}]})";
    // A missing or damaged catalogue is no error: the gift is still reported, under its
    // lower-cased key and with an empty id. A key that is itself an id is kept as the id, and
    // doubles as the name when the catalogue has none.
    const std::vector<Case> cases = {
        {"a name it does not know",
         known,
         {{"Galaxy", "pk_save"}},
         {{"id", ""}, {"name", "galaxy"}, {"icon", ""}}},
        {"no catalogue file", "", {{"Lion", "pk_save"}}, {{"id", ""}, {"name", "lion"}, {"icon", ""}}},
        {"a damaged catalogue",
         "{\"gifts\": [",
         {{"Lion", "pk_save"}},
         {{"id", ""}, {"name", "lion"}, {"icon", ""}}},
        {"an id it does not know",
         known,
         {{"4242", "pk_save"}},
         {{"id", "4242"}, {"name", "4242"}, {"icon", ""}}},
        {"an id it knows", known, {{"77", "pk_save"}}, {{"id", "77"}, {"name", "Lion"}, {"icon", ""}}},
    };
    for (const auto& c : cases) {
        // The rows share one directory, so the previous row's catalogue has to go or the row
        // without a file would read it. Removing a file that does not exist is not an error, which
        // covers the first row.
        fs::remove(dir.path() / "gift_catalog.json");
        if (!c.catalogue.empty()) catalogue(c.catalogue);
        EXPECT_EQ(find(c.gifts), c.want) << c.name;
    }
}

}  // namespace
}  // namespace ostrel::testing
