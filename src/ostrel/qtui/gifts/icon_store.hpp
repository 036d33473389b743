#pragma once

// What the gift picture front needs of the on-disk picture cache: the program's IconCache behind a
// small interface, so that tests can hold a download until they release it. Every call may come
// from the GUI thread and from the picture workers at once, as IconCache allows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/gifts/catalog.hpp"

namespace ostrel::qtui::gifts {

class IconStore {
public:
    virtual ~IconStore() = default;
    virtual std::filesystem::path path(std::int64_t id) const = 0;
    virtual bool fresh(const Json& entry) const = 0;
    virtual std::vector<gift_catalog::EntryRef> missing() const = 0;
    // Blocking download; the stored file, or nullopt. May throw (a file that cannot be written).
    virtual std::optional<std::filesystem::path> fetch(const Json& entry) = 0;
    virtual void damaged(const std::string& id) = 0;
    virtual void save_index() = 0;
    virtual std::pair<int, int> sync(const std::set<std::string>& keep) = 0;
};

// The real cache over a catalogue's picture folder. The picture workers call only fetch and
// save_index, which never read the catalogue, so a worker finishing a download after the page (and
// its catalogue) is gone touches nothing that went with it.
class CacheStore : public IconStore {
public:
    explicit CacheStore(const gift_catalog::Catalog& catalog) : cache_(catalog) {}

    std::filesystem::path path(std::int64_t id) const override { return cache_.path(id); }
    bool fresh(const Json& entry) const override { return cache_.fresh(entry); }
    std::vector<gift_catalog::EntryRef> missing() const override { return cache_.missing(); }
    std::optional<std::filesystem::path> fetch(const Json& entry) override { return cache_.fetch(entry); }
    void damaged(const std::string& id) override { cache_.damaged(id); }
    void save_index() override { cache_.save_index(); }
    std::pair<int, int> sync(const std::set<std::string>& keep) override { return cache_.sync(keep); }

    gift_catalog::IconCache& cache() { return cache_; }

private:
    gift_catalog::IconCache cache_;
};

}  // namespace ostrel::qtui::gifts
