/*
 * Fetches TikTok's gift list through a client made for this call, closes that client even after a
 * failed fetch, and returns the normalised entries.
 */
#include "ostrel/gift_catalog_fetch.hpp"

#include <exception>
#include <nlohmann/json.hpp>

namespace ostrel::gift_catalog {

Awaitable<Json> fetch(GiftListClientFactory make_client) {
    std::shared_ptr<GiftListClient> client = make_client("tiktok");
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await client->fetch_gift_list();
    } catch (...) {
        if (is_cancellation(std::current_exception())) throw;
        // C++ allows no co_await in a catch block, so the failure is kept until the close is done.
        failure = std::current_exception();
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
