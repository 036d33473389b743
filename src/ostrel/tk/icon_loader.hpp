#pragma once

// The gift picture loader of the Tk gift windows: pictures come from the gift catalogue's files,
// downloaded on at most 6 "icons" worker threads when missing, and become small Tk photo images on
// the Tk thread, which never waits for the network. One loader serves one Gift Settings window and
// the library window opened from it.
//
//   auto icons = std::make_shared<tk::IconLoader>(tk, catalog);
//   icons->want(gift);                 // Tk thread; returns at once
//   icons->drain();                    // from a repeating timer
//   if (auto it = icons->images.find("5655"); it != icons->images.end()) ... it->second is an image
//
// The workers share only the catalogue and the ready queue with the loader: a shut-down cancels the
// downloads not started and does not wait for running ones, whose results are dropped unread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "ostrel/tk/tk.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::gift_catalog {
class Catalog;
}

namespace ostrel::tk {

class IconLoader {
public:
    static constexpr int SIZE = 28;
    static constexpr int WORKERS = 6;
    // How often a window drains the loader and puts the new pictures in place.
    static constexpr int DRAIN_MS = 150;
    // The gift's picture file after a download, none when it cannot be had.
    using Download = std::function<std::optional<std::filesystem::path>(const Json& gift)>;

    // `download` (tests) replaces the catalogue's download_icon.
    IconLoader(Session& tk, std::shared_ptr<gift_catalog::Catalog> catalog, Download download = {});
    // Shuts down and deletes the loader's images (each window's loader has its own set).
    ~IconLoader();
    IconLoader(const IconLoader&) = delete;
    IconLoader& operator=(const IconLoader&) = delete;

    // Asks once per gift id for its picture: a picture file on disk is queued at once, else a
    // download goes to the pool. Tk thread; never waits.
    void want(const Json& gift);
    // Every waiting result through photo. Tk thread.
    void drain();
    // The gift's image, made once from the PNG at `path` (reduced by whole-number subsampling to at
    // most SIZE pixels a side); none when there is no path or the file is no picture Tk reads.
    std::optional<std::string> photo(const std::string& id, const std::optional<std::filesystem::path>& path);
    // Cancels the downloads not started; running ones end on their own.
    void shutdown();

    // Gift id text -> Tk image name. Tk thread only.
    std::map<std::string, std::string> images;

    // The gift id text of a catalogue record: its "id" as decimal text (a number and the same
    // number written as text are one key).
    static std::string id_text(const Json& gift);

private:
    struct Shared;
    Session& tk_;
    std::function<bool()> tk_alive_;
    std::shared_ptr<gift_catalog::Catalog> catalog_;
    Download download_;
    std::shared_ptr<Shared> shared_;
    std::mutex lock_;
    std::set<std::string> asked_;
};

}  // namespace ostrel::tk
