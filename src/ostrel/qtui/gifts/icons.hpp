#pragma once

// The gift picture front: small pictures of TikTok gifts with rounded corners for everything on
// the gift page that shows one (rows 44 px, suggestions 36 px, the editor 120 px). A picture that
// is on disk and current is decoded in the paint call that asks for it; only the finished pixmaps
// asked for stay in memory. A missing picture is queued and downloaded by WORKERS background
// threads from one priority queue: pictures asked for on screen (ON_SCREEN) before the rest of the
// catalogue (CATALOGUE, from preload), first in first out within a priority.
//
// Threads. The GUI thread makes the front and calls get, preload, refreshed, set_by_id and
// shutdown. The workers ("gift-icons-0" to "gift-icons-3") only download. What they share (queue,
// waiting marks, failure times, counter, stop flag, cache, the emitter of `loaded`) is one object
// that lives until the last worker ends, also after the page is gone: a download that finishes
// late records its result and reaches nobody. The lock is never held while the cache is called, a
// file decoded, a download runs or `loaded` is emitted. `loaded` is emitted on a worker and
// delivered queued to this object, so its receivers run on the GUI thread; nothing is emitted
// once shutdown has begun. shutdown never waits for a worker, and the process's exit never joins
// them.
//
// Gift ids name the picture files, and they come from TikTok's list: only ids of 1 to 20 ASCII
// digits are gifts with a picture here; any other id gets none and is never queued.
//
//   auto* icons = new Icons(catalog, this);
//   connect(icons, &Icons::loaded, this, slot(this, "picture", [this] { view->viewport()->update(); }));
//   if (auto pix = icons->get(item.gid.value_or(QString()), 44, 12)) p.drawPixmap(x, y, *pix);
//   QTimer::singleShot(..., [icons] { icons->preload(); });
//   icons->shutdown();    // when the window closes

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/gifts/icon_store.hpp"

namespace ostrel::qtui::gifts {

// Gift id text -> catalogue entry, as Catalog::by_id gives it.
using ById = std::unordered_map<std::string, gift_catalog::EntryRef>;

// True for 1 to 20 ASCII digits: the ids whose pictures the front handles.
bool picture_id(std::string_view gid);

// What shows where a gift has no picture (yet): a rounded square of the theme's "track" colour
// with `sign` in its "muted" colour; the editor and the gift rows show the same one. Kept in the
// pixmap cache per size, sign and colours.
QPixmap gift_fallback(int size, int radius, const QString& sign = QStringLiteral("\U0001F381"));

class Icons : public QObject {
    Q_OBJECT
public:
    static constexpr int WORKERS = 4;
    static constexpr int ON_SCREEN = 0;
    static constexpr int CATALOGUE = 1;
    static constexpr double RETRY_S = 60.0;  // a failed gift rests this long
    static constexpr long SAVE_EVERY = 25;   // finished attempts between index saves

    // Seconds of a monotonic clock.
    using ClockFn = std::function<double()>;

    // Over the page's catalogue, with the real picture cache and the window's clock.
    explicit Icons(const gift_catalog::Catalog& catalog, QObject* parent = nullptr);
    // With a cache of the caller's (tests) and a clock.
    Icons(const gift_catalog::Catalog& catalog, std::unique_ptr<IconStore> store, ClockFn clock,
          QObject* parent = nullptr);
    // Stops the workers (shutdown) without waiting for them.
    ~Icons() override;
    Icons(const Icons&) = delete;
    Icons& operator=(const Icons&) = delete;

    // The gift's picture at size × size with corners of `radius`, or nullopt while it is not there
    // (a missing picture is queued at ON_SCREEN). An empty gid: nullopt.
    std::optional<QPixmap> get(const QString& gid, int size, int radius);
    // Queues every catalogue picture that is not current on disk at CATALOGUE; gives how many
    // were missing (those resting after a failure, and those already waiting, included).
    int preload();
    // After a new download of the catalogue: takes its by_id, lets the cache forget changed
    // pictures and remove those of departed gifts not in `keep`, drops stale pixmaps, preloads.
    // Gives the cache's (changed, removed).
    std::pair<int, int> refreshed(const std::set<std::string>& keep = {});
    // Stops the workers for good and saves the cache's index; never waits. Later calls do nothing.
    void shutdown();

    // The gift map the front looks gifts up in; the owner may replace it (after re-reading the
    // catalogue), then call preload.
    const ById& by_id() const { return *by_id_; }
    void set_by_id(ById by_id);

    IconStore& cache();

    // ---- observation (tests, diagnostics) ----
    // The priority a gift waits at (its waiting mark), or nullopt.
    std::optional<int> waiting(const QString& gid) const;
    // Finished fetch attempts, failures included, since construction.
    long finished_attempts() const;
    // Waits until at least n attempts have finished; false on time-out.
    bool wait_finished(long n, std::chrono::milliseconds timeout) const;
    // Workers whose loop has not ended yet.
    int workers_running() const;
    // Waits until every worker's loop has ended; false on time-out.
    bool wait_workers_ended(std::chrono::milliseconds timeout) const;
    // Pixmaps held in memory.
    int pixmaps() const { return static_cast<int>(pix_.size()); }

Q_SIGNALS:
    // A worker has just stored the gift's picture.
    void loaded(const QString& gid);

private:
    struct Shared;
    struct PixKey {
        QString gid;
        int size;
        int radius;
        bool operator==(const PixKey&) const = default;
        friend size_t qHash(const PixKey& k, size_t seed = 0) noexcept {
            return qHashMulti(seed, k.gid, k.size, k.radius);
        }
    };

    void enqueue(const std::string& gid, int prio);
    bool resting(const std::string& gid, double now) const;

    std::shared_ptr<Shared> shared_;
    const gift_catalog::Catalog& catalog_;
    std::shared_ptr<const ById> by_id_;
    QHash<PixKey, QPixmap> pix_;
};

}  // namespace ostrel::qtui::gifts
