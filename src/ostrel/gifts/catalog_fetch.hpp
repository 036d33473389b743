#pragma once

// The download of TikTok's gift list through a TikTok LIVE client, without being LIVE. A coroutine
// of the controller loop; kept apart from catalog.hpp so the window never sees the loop.

#include <functional>
#include <memory>
#include <string>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/util/async.hpp"

namespace ostrel::gift_catalog {

// What the download needs of a TikTok LIVE client.
class GiftListClient {
public:
    virtual ~GiftListClient() = default;
    // TikTok's gift-list reply (an object whose "gifts" lists the gifts); throws the client's error.
    virtual Awaitable<Json> fetch_gift_list() = 0;
    // Closes the client's web connections.
    virtual Awaitable<void> close() = 0;
};

// Makes a client for a TikTok user name.
using GiftListClientFactory = std::function<std::shared_ptr<GiftListClient>(const std::string& unique_id)>;

// A fresh download: a non-empty list of catalogue entries in catalogue order (a JSON array).
// Makes a client for "tiktok", asks for the list, then closes the client whatever happened (an
// error of the close is ignored, a cancellation is not). A cancellation during the request starts
// the close on the loop without waiting for it (a failed close is logged) and is rethrown. Throws the
// client's error unchanged, GiftListError for a reply of the wrong form, and GiftListError "TikTok returned
// an empty gift list" for an empty one. Writes nothing.
Awaitable<Json> fetch(GiftListClientFactory make_client);

}  // namespace ostrel::gift_catalog
