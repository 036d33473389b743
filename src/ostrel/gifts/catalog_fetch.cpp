#include "ostrel/gifts/catalog_fetch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "ostrel/gifts/catalog_log.hpp"

namespace ostrel::gift_catalog {
namespace {

Awaitable<void> close_client(std::shared_ptr<GiftListClient> client) { co_await client->close(); }

// The close of a client whose request was cancelled. The cancelled coroutine cannot await it, so
// it runs as a coroutine of its own on the loop, out of the cancellation's reach; the client lives
// until it ends.
void close_detached(const Executor& ex, std::shared_ptr<GiftListClient> client) {
    boost::asio::co_spawn(ex, close_client(std::move(client)), [](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            logger().warning("Could not close the TikTok client of a cancelled gift list download: %s",
                             std::string(e.what()));
        } catch (...) {
            logger().warning("Could not close the TikTok client of a cancelled gift list download");
        }
    });
}

}  // namespace

Awaitable<Json> fetch(GiftListClientFactory make_client) {
    const Executor ex = co_await boost::asio::this_coro::executor;
    std::shared_ptr<GiftListClient> client = make_client("tiktok");
    Json reply;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        reply = co_await client->fetch_gift_list();
    } catch (...) {
        failure = std::current_exception();
        cancelled = is_cancellation(failure);
    }
    if (cancelled) {
        close_detached(ex, std::move(client));
        std::rethrow_exception(failure);
    }
    try {
        co_await client->close();
    } catch (...) {
        if (is_cancellation(std::current_exception())) throw;
        // A failed close changes nothing about the list.
    }
    if (failure) std::rethrow_exception(failure);
    Json entries = normalize(reply);
    if (entries.empty()) throw GiftListError("TikTok returned an empty gift list");
    co_return entries;
}

}  // namespace ostrel::gift_catalog
