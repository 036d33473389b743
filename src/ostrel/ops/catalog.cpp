/*
 * Downloads TikTok's gift list as a job and saves it into the catalogue the caller shares with it.
 * The client factory is settled when the job is made; the fetch, the save and the log line follow
 * one another when it runs.
 */
#include "ostrel/ops/catalog.hpp"

#include <nlohmann/json.hpp>

#include "ostrel/bridge/backend.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/gifts/catalog_fetch.hpp"
#include "ostrel/tiktok/client.hpp"
#include "ostrel/tiktok/net.hpp"
#include "ostrel/util/log.hpp"

namespace ostrel::ops::catalog {

namespace {

// Fits the TikTok web client to the interface the fetch expects, and owns it, so both end
// together.
class WebListClient : public gift_catalog::GiftListClient {
public:
    WebListClient() : web_(tiktok::make_web_client()) {}
    Awaitable<Json> fetch_gift_list() override { co_return co_await web_->fetch_gift_list(); }
    Awaitable<void> close() override { co_await web_->close(); }

private:
    std::unique_ptr<tiktok::WebClient> web_;
};

}  // namespace

std::shared_ptr<gift_catalog::GiftListClient> web_gift_list_client(const std::string&) {
    return std::make_shared<WebListClient>();
}

jobs::Job<void> refresh(std::shared_ptr<gift_catalog::Catalog> catalog, ClientFactory make_client) {
    if (!make_client) make_client = web_gift_list_client;
    return jobs::coro_job<void>(
        "catalog.refresh",
        [catalog = std::move(catalog), make_client = std::move(make_client)](Backend&) -> Awaitable<void> {
            const Json list = co_await gift_catalog::fetch(make_client);
            // Reached only when the fetch succeeded; an error here skips the log line, so that
            // line always means a saved list.
            catalog->save(list);
            static const log::Logger gui("gui");
            gui.info("Gift library updated from TikTok: %d gifts", static_cast<std::int64_t>(list.size()));
        });
}

}  // namespace ostrel::ops::catalog
