#pragma once

// The gift page's download of TikTok's gift list, on the controller loop: the list is asked for
// without being LIVE, saved into the page's own catalogue (live additions kept) and logged.
//
//   Future<void> f = services.call(ops::catalog::refresh(page_catalog));   // polled, never waited for

#include <functional>
#include <memory>
#include <string>

#include "ostrel/bridge/job.hpp"

namespace ostrel::gift_catalog {
class Catalog;
class GiftListClient;
}  // namespace ostrel::gift_catalog

namespace ostrel::ops::catalog {

// Makes the client the download asks (the unique id is "tiktok").
using ClientFactory =
    std::function<std::shared_ptr<gift_catalog::GiftListClient>(const std::string& unique_id)>;

// The real TikTok connection's web side (tiktok::make_web_client) as the download's client.
std::shared_ptr<gift_catalog::GiftListClient> web_gift_list_client(const std::string& unique_id);

// "catalog.refresh": downloads the list (through `make_client`, the web client when empty), saves
// it into `catalog` and logs "Gift library updated from TikTok: %d gifts" on "gui". Fails with the
// client's error, the list's GiftListError or the save's error. The job holds the catalogue, so a
// download that ends after its page is gone touches nothing freed.
jobs::Job<void> refresh(std::shared_ptr<gift_catalog::Catalog> catalog, ClientFactory make_client = {});

}  // namespace ostrel::ops::catalog
