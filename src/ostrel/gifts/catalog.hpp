#pragma once

// TikTok's gift library as the program keeps it: the catalogue entries (id, name, coin price,
// picture, streak flag) in `gift_catalog.json` of the shared state folder, the gift pictures in
// its `gift_icons` folder, and the recorder that adds gifts seen during a LIVE.
//
// Threads: a Catalog is written on the controller loop and read anywhere (the gift page reads it
// on the window's thread): each new list is published as an immutable snapshot, so a reader keeps
// the list it took, whole. The IconCache is used by the gift page's picture workers and its
// window thread at once. The download of TikTok's list is in catalog_fetch.hpp (it runs on
// the loop); this header stays free of the loop's machinery for the window's sake.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ostrel/util/json.hpp"

namespace ostrel {

class Clock;
Clock& default_clock();

namespace gift_catalog {

inline constexpr double STALE_S = 43200.0;               // twelve hours
inline constexpr std::int64_t NO_PRICE = 1'000'000'000;  // the price key of a gift without a price
inline constexpr std::size_t MAX_ICON_BYTES = 2'000'000;
inline constexpr const char* CATALOG_FILE = "gift_catalog.json";
inline constexpr const char* ICONS_DIR = "gift_icons";
inline constexpr const char* INDEX_FILE = "index.json";
// The catalogue file's "source": where the list comes from. Written, never read.
inline constexpr const char* SOURCE = "TikTok webcast gift list (TikTok LIVE client)";

// A gift list TikTok returned that cannot be used; the text is shown to the streamer.
class GiftListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One catalogue entry: a JSON object with `id` (integer), `name` (text, never empty), `coins`
// (integer or null), `image` (text), `streakable` (boolean) and, on gifts added from a LIVE,
// `live` (true); members this program does not know are kept. Entries are shared, never changed.
using EntryRef = std::shared_ptr<const Json>;

// ---- entries and order ----

// The catalogue entries of TikTok's gift-list reply (its "gifts" member), each id once, in
// catalogue order. Throws GiftListError when the reply lacks the expected form.
Json normalize(const Json& reply);
// The picture URL to store: "~tplv-<name>.webp" at the end becomes "~tplv-obj.png" (the picture
// server converts on request); an empty value gives "".
std::string png_url(std::string_view url);
std::string png_url(const Json& url);

// The catalogue order key: the price (NO_PRICE when none) and the Unicode lower-cased name.
struct OrderKey {
    long double price = 0;
    std::string name;
    bool operator<(const OrderKey& o) const { return price != o.price ? price < o.price : name < o.name; }
    bool operator==(const OrderKey& o) const = default;
};
OrderKey order_key(const Json& entry);
// Stable sort into catalogue order.
void sort_entries(std::vector<EntryRef>& entries);

// The file's modification time in nanoseconds (symbolic links followed); 0 when it cannot be had.
std::int64_t file_mtime_ns(const std::filesystem::path& path);

// The decimal text of an entry's integer id, or nullopt when the entry has no integer id.
std::optional<std::string> id_text(const Json& entry);

// Python's str.isdigit (str.strip and str.lower are py_strip and py_lower of util/text.hpp).
bool is_digit_text(std::string_view s);  // non-empty and every character a digit

// ---- the catalogue file ----

// One published state of a Catalog: its list and download time, always taken together.
struct CatalogList {
    std::vector<EntryRef> gifts;
    double fetched_at = 0.0;
};

// Lower-cased name -> the id texts of the entries of that name; names in order of first entry.
struct IdsByName {
    std::vector<std::string> names;
    std::unordered_map<std::string, std::set<std::string>> ids;
    const std::set<std::string>* find(const std::string& lower_name) const;
};

class Catalog {
public:
    // Reads `state_dir`/gift_catalog.json; creates neither folder nor file.
    explicit Catalog(const std::filesystem::path& state_dir, Clock& clock = default_clock());
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& icons() const { return icons_; }

    // ---- reads: any thread ----
    std::shared_ptr<const CatalogList> list() const;
    std::vector<EntryRef> gifts() const { return list()->gifts; }
    double fetched_at() const { return list()->fetched_at; }
    // True for an empty list, one never downloaded, or one older than max_age (strictly).
    bool stale(std::optional<double> now = std::nullopt, double max_age = STALE_S) const;
    std::unordered_map<std::string, EntryRef> by_id() const;  // id text -> entry; later wins
    IdsByName ids_by_name() const;
    // Entries matching the typed text, in catalogue order: all for blank text, an id prefix for
    // digits, else every word contained in the name (any case).
    std::vector<EntryRef> search(std::string_view text) const;

    // ---- file work: one thread at a time (the controller loop in the program) ----
    // Reads the file; a file that is missing, or cannot be read or used (one WARNING naming it),
    // leaves an empty list and fetched_at 0.0.
    void load();
    // Reads the file again when its modification time changed since the last read.
    bool reload_if_changed();
    // Makes a fresh download the catalogue, keeping live additions the download lacks. Throws
    // std::invalid_argument for an entry without an integer id (nothing written); a failed write
    // throws and leaves the file untouched.
    void save(const Json& downloaded);
    // Adds a gift seen during a LIVE, marked `live`, when its id is new and valid; true when added.
    bool add_gift(const Json& entry);

    // ---- the older single-picture path ----
    std::filesystem::path icon_path(std::int64_t id) const;
    // The picture file, downloaded first when missing (http and https only, PNG only, at most
    // MAX_ICON_BYTES, through "<id>.png.part"); nullopt when it cannot be had. Never throws.
    std::optional<std::filesystem::path> download_icon(const Json& entry) const;

private:
    void load_locked();
    bool reload_locked();
    void write_locked(const std::vector<EntryRef>& gifts, double fetched_at);
    void publish(std::shared_ptr<const CatalogList> list);

    std::filesystem::path file_;
    std::filesystem::path icons_;
    Clock& clock_;
    // What the last read saw of the file: its modification time, and also its inode and size,
    // since two writes within one tick of the file system's clock share a modification time.
    struct FileStamp {
        std::int64_t mtime_ns = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stamp_of(const std::filesystem::path& path);

    std::atomic<std::shared_ptr<const CatalogList>> list_;
    std::mutex write_mu_;  // one read or write of the file at a time; guards stamp_
    FileStamp stamp_;
};

// ---- the picture cache ----

class IconCache {
public:
    // Over the catalogue's icons folder; reads its index.json (one that cannot be read or used is
    // dropped with one WARNING naming it).
    explicit IconCache(const Catalog& catalog);
    ~IconCache();
    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& index_file() const { return index_file_; }

    std::filesystem::path path(std::int64_t id) const;
    // The picture is there (non-empty) and belongs to the gift's current URL (or has no index entry).
    bool fresh(const Json& entry) const;
    // The catalogue's entries with a picture URL whose picture is not fresh, in catalogue order.
    std::vector<EntryRef> missing() const;
    // Downloads the gift's picture: the stored path, or nullopt when it cannot be had right now
    // (request failed: a debug line; wrong status, not a PNG, too big: silently). Errors writing
    // the file reach the caller. Any thread; never the same gift on two threads at once.
    std::optional<std::filesystem::path> fetch(const Json& entry);
    // For a picture that cannot be read: removes the file and its index entry.
    void damaged(const std::string& id_text);
    // Writes index.json; file-system errors are swallowed (the next call tries again).
    void save_index();
    // After the catalogue took a new download: forgets pictures whose URL changed and removes
    // those of departed gifts (except the id texts in `keep`). Returns (changed, removed).
    std::pair<int, int> sync(const std::set<std::string>& keep = {});

    // A copy of the in-memory index (id text -> URL).
    std::map<std::string, std::string> index() const;

private:
    struct Http;
    Http& http();

    const Catalog& catalog_;
    std::filesystem::path dir_;
    std::filesystem::path index_file_;
    mutable std::mutex lock_;  // guards index_; never held for file or network work
    std::map<std::string, std::string> index_;
    std::once_flag http_once_;
    std::unique_ptr<Http> http_;
};

// ---- gifts seen during a LIVE ----

// The catalogue entry of a gift event's gift description, given as a JSON object with any of
// `id`, `name`, `image` and `icon` ({"m_urls": [...]} or {"url_list": [...]}), `diamond_count` and
// `type`. Null when there is no description or no usable id or name.
Json entry_from_event(const Json& gift);

class LiveGiftRecorder {
public:
    // A Catalog of its own over `catalog_dir` (the shared state folder).
    explicit LiveGiftRecorder(const std::filesystem::path& catalog_dir, Clock& clock = default_clock());
    // Adds the gift when the catalogue lacks it; true when it was added. A file that cannot be
    // written is logged as a warning (false); the next event of that gift tries again.
    bool record(const Json& entry);
    const Catalog& catalog() const { return catalog_; }
    bool knows(std::int64_t id) const { return known_.contains(id); }

private:
    Catalog catalog_;
    std::unordered_set<std::int64_t> known_;
};

}  // namespace gift_catalog
}  // namespace ostrel
