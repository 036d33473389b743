// The gift page's catalogue download as the loop runs it: TikTok's list through the real web
// client (here from the local TikTok stand-in), saved into the page's catalogue and logged.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "fake_tiktok.hpp"
#include "ostrel/bridge/backend.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/ops/catalog.hpp"
#include "ostrel/tiktok/net.hpp"

namespace ostrel::testing {
namespace {

using log::Level;

TEST_F(BridgeTest, CatalogRefreshSavesTikTokListThroughTheWebClient) {
    FakeTikTok fake;
    const tiktok::NetSettings saved = tiktok::network_settings();
    Backend& b = start({.simulate = true});
    ASSERT_FALSE(b.error()) << *b.error();
    // After the start-up, which applies the configuration's TikTok addresses.
    tiktok::set_network_settings(fake.settings());

    const auto dir = root() / "catalogue";
    std::filesystem::create_directories(dir);
    auto catalog = std::make_shared<gift_catalog::Catalog>(dir);
    Future<void> done = b.call(ops::catalog::refresh(catalog));
    ASSERT_TRUE(done.wait_ready(30.0));
    EXPECT_FALSE(done.error()) << error_text(done.error());
    ASSERT_EQ(catalog->gifts().size(), 1u);
    EXPECT_EQ((*catalog->gifts()[0])["name"], "Rose");
    EXPECT_GT(catalog->fetched_at(), 0.0);
    EXPECT_TRUE(std::filesystem::exists(catalog->file()));
    EXPECT_EQ(count(Level::INFO, "gui", "Gift library updated from TikTok: %d gifts"), 1u);
    EXPECT_EQ(fake.requests("/webcast/gift/list/").size(), 1u);

    // TikTok's failure reaches the caller, and the saved list stays as it was.
    const std::string before = read_file(catalog->file());
    fake.set_gift_reply(FakeTikTok::Reply{500, "oops", {}});
    Future<void> failed = b.call(ops::catalog::refresh(catalog));
    ASSERT_TRUE(failed.wait_ready(30.0));
    ASSERT_TRUE(failed.error());
    EXPECT_NE(error_text(failed.error()).find("HTTP 500"), std::string::npos) << error_text(failed.error());
    EXPECT_EQ(read_file(catalog->file()), before);
    tiktok::set_network_settings(saved);
}

}  // namespace
}  // namespace ostrel::testing
