#pragma once

// The gift list's tests: a catalogue written into a temporary state folder, real PNG pictures,
// and a picture cache whose downloads wait until the test releases them one by one.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit_test.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/gifts/gift_model.hpp"
#include "ostrel/qtui/gifts/icon_store.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "temp_root.hpp"

namespace ostrel::qtui::gifts::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bounds for waits on the workers: a loaded 2-core machine.
inline constexpr auto WAIT = 20s;

// The wall clock in seconds since the epoch, as a catalogue's fetch time is written.
inline double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The bytes of a size × size PNG in one colour.
inline std::string png_bytes(QColor colour, int size = 168) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// Catalogue entry i: "Gift <i>", i coins, picture address `<base>/<i>.png`.
inline Json gift_entry(int id, const std::string& base = "http://127.0.0.1:9") {
    return Json{{"id", id},
                {"name", "Gift " + std::to_string(id)},
                {"coins", id},
                {"image", base + "/" + std::to_string(id) + ".png"}};
}

inline void write_catalog(const fs::path& state, const Json& gifts) {
    testing::write_file(state / gift_catalog::CATALOG_FILE,
                        Json{{"fetched_at", 1'700'000'000.0}, {"gifts", gifts}}.dump());
}

inline Json gifts_range(int first, int last, const std::string& base = "http://127.0.0.1:9") {
    Json out = Json::array();
    for (int i = first; i <= last; ++i) out.push_back(gift_entry(i, base));
    return out;
}

// What the gated cache and the test share; it outlives the cache, so a test can see the cache
// go with the last worker.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> entered;     // gift ids in the order their fetches began
    std::map<std::string, bool> outcome;  // released fetches: true stores a picture
    std::optional<bool> release_all;      // every fetch, now and later
    int saves = 0;
    bool destroyed = false;

    void release(const std::string& id, bool ok) {
        std::lock_guard l(mu);
        outcome[id] = ok;
        cv.notify_all();
    }
    void release_everything(bool ok) {
        std::lock_guard l(mu);
        release_all = ok;
        cv.notify_all();
    }
    bool wait_entered(std::size_t n) {
        std::unique_lock l(mu);
        return cv.wait_for(l, WAIT, [&] { return entered.size() >= n; });
    }
    bool wait_destroyed() {
        std::unique_lock l(mu);
        return cv.wait_for(l, WAIT, [&] { return destroyed; });
    }
    std::vector<std::string> entered_copy() {
        std::lock_guard l(mu);
        return entered;
    }
    int saves_copy() {
        std::lock_guard l(mu);
        return saves;
    }
    int fetches_of(const std::string& id) {
        std::lock_guard l(mu);
        return static_cast<int>(std::count(entered.begin(), entered.end(), id));
    }
};

// The real cache, but a fetch waits for the test's word and then stores a picture (or fails)
// without any network; save_index is counted.
class GatedStore : public CacheStore {
public:
    GatedStore(const gift_catalog::Catalog& catalog, std::shared_ptr<Gate> gate)
        : CacheStore(catalog), gate_(std::move(gate)) {}
    ~GatedStore() override {
        std::lock_guard l(gate_->mu);
        gate_->destroyed = true;
        gate_->cv.notify_all();
    }

    std::optional<fs::path> fetch(const Json& entry) override {
        const std::string id = *gift_catalog::id_text(entry);
        bool ok = false;
        {
            std::unique_lock l(gate_->mu);
            gate_->entered.push_back(id);
            gate_->cv.notify_all();
            gate_->cv.wait(l, [&] { return gate_->release_all || gate_->outcome.contains(id); });
            ok = gate_->outcome.contains(id) ? gate_->outcome[id] : *gate_->release_all;
            gate_->outcome.erase(id);
        }
        if (!ok) return std::nullopt;
        const fs::path file = path(std::stoll(id));
        testing::write_file(file, png_bytes(QColor("#9B7BFF")));
        return file;
    }
    void save_index() override {
        std::lock_guard l(gate_->mu);
        ++gate_->saves;
    }

private:
    std::shared_ptr<Gate> gate_;
};

// A state folder with a catalogue, a gate and a picture front over the gated cache, on a clock
// the test sets.
class IconsFixture : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        state = tmp.path() / "state";
    }
    void TearDown() override {
        // Every worker ends before the next test: no download is left waiting for a word.
        if (icons) {
            icons->shutdown();
            gate->release_everything(false);
            EXPECT_TRUE(icons->wait_workers_ended(WAIT));
            icons.reset();
        }
        KitTest::TearDown();
    }
    // Builds the catalogue from `gifts` and the front over it.
    void make(const Json& gifts) {
        write_catalog(state, gifts);
        catalog = std::make_unique<gift_catalog::Catalog>(state);
        icons = std::make_unique<Icons>(*catalog, std::make_unique<GatedStore>(*catalog, gate),
                                        [this] { return now.load(); });
    }
    fs::path icon_file(int id) const {
        return state / gift_catalog::ICONS_DIR / (std::to_string(id) + ".png");
    }
    void put_picture(int id, const std::string& bytes) { testing::write_file(icon_file(id), bytes); }

    // Lets gift `id`'s fetch fail and waits until the worker has recorded it.
    void fail_one(const std::string& id) {
        const long before = icons->finished_attempts();
        gate->release(id, false);
        ASSERT_TRUE(icons->wait_finished(before + 1, WAIT));
    }

    testing::TempDir tmp;
    fs::path state;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::atomic<double> now{5000.0};
    std::unique_ptr<gift_catalog::Catalog> catalog;
    std::unique_ptr<Icons> icons;
};

}  // namespace ostrel::qtui::gifts::test
