// The block modes' reader of plugin replies: fields, whole numbers and the id filter.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/blocks/plugin_text.hpp"

namespace ostrel::blocks {
namespace {

// A key is the run of word characters directly before "=", and its value runs to the next white
// space. So "x-y=1" gives the key y, "e=f=g" gives the value "f=g", and "a=" and "=d" are dropped
// for lacking a half. The no-break space counts as white space, which leaves w without a value.
TEST(PluginReply, FieldsAreEveryKeyValuePairLaterKeysWinning) {
    struct Case {
        const char* reply;
        ReplyFields fields;
    };
    const Case cases[] = {
        {"REPLACE state=running id=7 found=1024 done=0 area=0,0 size=16 world=world y=-64..319 superseded=-",
         {{"state", "running"},
          {"id", "7"},
          {"found", "1024"},
          {"done", "0"},
          {"area", "0,0"},
          {"size", "16"},
          {"world", "world"},
          {"y", "-64..319"},
          {"superseded", "-"}}},
        {"RJOB id=1 id=2", {{"id", "2"}}},
        {"a= b=c =d e=f=g", {{"b", "c"}, {"e", "f=g"}}},
        {"x-y=1 caf\u00e9=2 \u00e9t\u00e9=3", {{"y", "1"}, {"caf\u00e9", "2"}, {"\u00e9t\u00e9", "3"}}},
        {"k=v\tw=\u00a0x", {{"k", "v"}}},
        {"nothing here", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_fields(c.reply), c.fields) << c.reply;
}

// The two readers differ on bad input: whole_field() gives 0 for a missing field and throws for
// "12x", while whole_or_missing() gives nullopt for both.
TEST(PluginReply, WholeNumbersAndIds) {
    const auto f = reply_fields("found=12 done=-3 bad=12x plus=+4");
    EXPECT_EQ(whole_field(f, "found"), 12);
    EXPECT_EQ(whole_field(f, "done"), -3);
    EXPECT_EQ(whole_field(f, "plus"), 4);
    EXPECT_EQ(whole_field(f, "missing"), 0);
    try {
        whole_field(f, "bad");
        // Without this the test would pass when nothing is thrown.
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("bad"), std::string::npos);
    }
    EXPECT_EQ(whole_or_missing(f, "found"), 12);
    EXPECT_EQ(whole_or_missing(f, "bad"), std::nullopt);
    EXPECT_EQ(whole_or_missing(f, "missing"), std::nullopt);

    for (const std::string& id : std::vector<std::string>{"stone", "a", "oak_log_2", std::string(64, 'z')})
        EXPECT_TRUE(is_block_id(id)) << id;
    // An id is 1 to 64 lower-case letters, digits or underscores; a namespace prefix is refused.
    for (const std::string& id : std::vector<std::string>{"", "Stone", "minecraft:stone", "a b", "st\u00f6ne",
                                                          std::string(65, 'z'), " stone"}) {
        EXPECT_FALSE(is_block_id(id)) << id;
    }
}

}  // namespace
}  // namespace ostrel::blocks
