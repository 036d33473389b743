// The picture front with the real cache against a local HTTP server: pictures land in
// gift_icons/<id>.png and in index.json; answers the cache refuses and ids that are no gift id
// leave no file anywhere.

#include <QSignalSpy>

#include "gifts_fixture.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/json.hpp"
#include "tiny_http_server.hpp"

namespace ostrel::qtui::gifts::test {
namespace {

// Paths come back relative to dir, and folders are listed as well as files, so an expected set has
// to name "gift_icons" itself too.
std::set<std::string> tree(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(fs::relative(e.path(), dir).string());
    return out;
}

class IconsHttpTest : public testing::KitTest {};

TEST_F(IconsHttpTest, PicturesComeFromTheServer) {
    testing::TempDir tmp;
    const fs::path state = tmp.path() / "state";
    const std::string png = png_bytes(QColor("#FF7AC8"));
    // Every answer has status 200, so only the body can get one refused. The /big.png body starts
    // with the real picture and is padded to exactly MAX_ICON_BYTES + 1 bytes, one over the limit.
    testing::TinyHttpServer server({
        {"/1.png", {200, png, ""}},
        {"/2.png", {200, png, ""}},
        {"/3.png", {200, png, ""}},
        {"/page", {200, "<html>not a picture</html>", ""}},
        {"/big.png", {200, png + std::string(gift_catalog::MAX_ICON_BYTES + 1 - png.size(), 'x'), ""}},
    });
    Json gifts = gifts_range(1, 3, server.url(""));
    gifts.push_back(Json{{"id", 4}, {"name", "Page"}, {"image", server.url("/page")}});
    gifts.push_back(Json{{"id", 5}, {"name", "Big"}, {"image", server.url("/big.png")}});
    write_catalog(state, gifts);
    gift_catalog::Catalog catalog(state);

    Icons icons(catalog);
    ById map = catalog.by_id();
    // The address behind this entry does serve a picture, so if nothing is fetched the id is the
    // reason.
    map["../x"] = std::make_shared<const Json>(Json{{"id", "../x"}, {"image", server.url("/1.png")}});
    icons.set_by_id(std::move(map));
    EXPECT_FALSE(icons.get("../x", 44, 12));
    EXPECT_FALSE(icons.waiting("../x"));

    QSignalSpy loaded(&icons, &Icons::loaded);
    // Five, not six: the entry "../x" is in the map but is not counted.
    EXPECT_EQ(icons.preload(), 5);
    // Refused downloads count as finished attempts too, hence 5 here but only 3 signals below.
    ASSERT_TRUE(icons.wait_finished(5, WAIT));
    // The workers' signals reach this thread through its event loop, so they may still be pending
    // once all attempts have finished.
    while (loaded.count() < 3 && loaded.wait(20000)) {
    }
    std::set<QString> got;
    for (const auto& args : loaded) got.insert(args.first().toString());
    EXPECT_EQ(got, (std::set<QString>{"1", "2", "3"}));
    auto pix = icons.get("2", 44, 12);
    ASSERT_TRUE(pix);
    EXPECT_EQ(pix->toImage().pixelColor(22, 22), QColor("#FF7AC8"));

    // The folder is listed only after the workers have ended, so none can still be writing.
    icons.shutdown();
    ASSERT_TRUE(icons.wait_workers_ended(WAIT));
    EXPECT_EQ(tree(state),
              (std::set<std::string>{"gift_catalog.json", "gift_icons", "gift_icons/1.png",
                                     "gift_icons/2.png", "gift_icons/3.png", "gift_icons/index.json"}));
    // The extra entry is the "state" folder itself: 6 paths inside it, 7 seen from its parent.
    EXPECT_EQ(tree(tmp.path()).size(), tree(state).size() + 1) << "nothing beside the state folder";
    const Json index = parse_json(testing::read_file(state / "gift_icons" / "index.json"));
    EXPECT_EQ(index,
              (Json{{"1", server.url("/1.png")}, {"2", server.url("/2.png")}, {"3", server.url("/3.png")}}));
}

}  // namespace
}  // namespace ostrel::qtui::gifts::test
