#pragma once

// The Tk gift library window: TikTok's gift catalogue with pictures, names, coins and ids, narrowed
// by name or id as the streamer types, downloaded again on request, and one gift picked for the
// Gift Settings window. Not modal. Tk thread only (the download's callback may come from any thread;
// it only posts its outcome to the window).
//
//   auto lib = tk::open_library(tk, ".gifts", catalog, icons, refresh, [&](const EntryRef& g) {...});
//   tk::browse(tk, slots);                 // the Gift Settings window's button: one window at a time

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ostrel/tk/icon_loader.hpp"
#include "ostrel/tk/tk.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::gift_catalog {
class Catalog;
}

namespace ostrel::tk {

using GiftRef = std::shared_ptr<const Json>;
// Starts the gift list download and returns at once; the callback gets none once the catalogue
// holds the new list, or the error's text; from any thread.
using RefreshFn = std::function<void(std::function<void(std::optional<std::string> error)>)>;

// Why a gift list download failed, as the library's line shows it: the failure's own words (no
// type name), with where to look when TikTok could not be reached.
std::string download_failure_text(const std::exception_ptr& e);

struct LibraryWindow {
    static constexpr int LIMIT = 250;

    std::string win;                                // the top-level window
    std::string tv, q, use_btn, refresh_btn, info;  // the list, the search variable, the widgets
    std::string _poll;                              // the pending picture timer
    std::function<void()> fill;                     // refills the list from the search text
    // Tests: the list's own handlers.
    std::function<void()> on_scroll, poll, pick, do_refresh;
    std::map<std::string, GiftRef> shown;  // row id -> gift, the rows now listed
    std::vector<std::string> order;        // the row ids in row order
    std::set<std::string> applied;         // rows that show their picture
};

std::shared_ptr<LibraryWindow> open_library(Session& tk, const std::string& parent,
                                            std::shared_ptr<gift_catalog::Catalog> catalog,
                                            std::shared_ptr<IconLoader> icons, RefreshFn refresh_fn,
                                            std::function<void(const GiftRef&)> on_pick);

// What browse needs of a Gift Settings window.
struct BrowseSlots {
    std::string parent;
    std::shared_ptr<LibraryWindow>* library = nullptr;  // the window browse opened last
    std::shared_ptr<gift_catalog::Catalog> catalog;
    std::shared_ptr<IconLoader> icons;
    RefreshFn refresh_fn;  // empty: "not available"
    std::function<void(const GiftRef&)> picked_from_library;
};

// The open library window raised, or a new one opened and kept in *slots.library.
std::shared_ptr<LibraryWindow> browse(Session& tk, const BrowseSlots& slots);

}  // namespace ostrel::tk
