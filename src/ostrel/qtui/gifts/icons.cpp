/*
 * Turns gift ids into rounded pixmaps for paint calls and fills gaps through detached download
 * threads. A call to get tries its memory map, then the stored file, and otherwise leaves a mark
 * and a queue entry; a worker takes the entry, fetches, records success or failure and signals the
 * front, whose receivers can then call get again. Front and workers meet in one shared object with
 * two mutexes, one for the queue and one for marks and results, which are never held together.
 * After the catalogue changes, the gift map has to be replaced before pictures are looked up or
 * preloaded again.
 */
#include "ostrel/qtui/gifts/icons.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/look/theme.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"
#include "ostrel/qtui/kit/motion/clock.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"

namespace ostrel::qtui::gifts {

namespace fs = std::filesystem;

namespace {

// A gift that never failed counts as having failed this long ago.
constexpr double NEVER_FAILED = -1'000'000'000.0;
// The waiting mark of a gift that waits for nothing.
constexpr int NOT_WAITING = 99;
// The priority of the stop entries: before everything else.
constexpr int STOP = -1;

// Passing picture_id is not enough: twenty nines are all digits but exceed std::int64_t, so
// from_chars reports an error and the id has no number. Leading zeros are accepted, so "007" gives
// 7.
std::optional<std::int64_t> picture_number(std::string_view gid) {
    if (!picture_id(gid)) return std::nullopt;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(gid.data(), gid.data() + gid.size(), n);
    if (ec != std::errc() || end != gid.data() + gid.size()) return std::nullopt;
    return n;
}

}  // namespace

// Sends `loaded` from the workers. It belongs to no thread (so the last worker may delete it);
// its one connection is queued to the front on the GUI thread.
class IconsRelay : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void loaded(const QString& gid);
};

QPixmap gift_fallback(int size, int radius, const QString& sign) {
    const QColor track = theme::tok("track");
    const QColor ink = theme::tok("muted");
    // The colours are part of the key, so a theme change leads to a new drawing instead of a stale
    // one. The three strings go into one arg call, which keeps a percent sign inside the sign text
    // from being taken for a placeholder.
    const QString key = QStringLiteral("gift-fallback:%1:%2:%3:%4:%5")
                            .arg(size)
                            .arg(radius)
                            .arg(sign, track.name(QColor::HexArgb), ink.name(QColor::HexArgb));
    QPixmap ph;
    if (QPixmapCache::find(key, &ph)) return ph;
    ph = QPixmap(size, size);
    ph.fill(Qt::transparent);
    QPainter p(&ph);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    p.fillPath(path, track);
    p.setPen(ink);
    QFont f(QString::fromUtf8(theme::FONT));
    // A third of the square, but at least 8 px: size 44 gives 14, size 20 would give 6 and gets 8.
    f.setPixelSize(std::max(8, size / 3));
    f.setWeight(QFont::ExtraBold);
    p.setFont(f);
    p.drawText(ph.rect(), Qt::AlignCenter, sign);
    // Painting ends before the pixmap is copied into the cache, so cache and caller share the
    // finished image.
    p.end();
    QPixmapCache::insert(key, ph);
    return ph;
}

bool picture_id(std::string_view gid) {
    // The empty check is needed because all_of is true for an empty range.
    return !gid.empty() && gid.size() <= 20 &&
           std::all_of(gid.begin(), gid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Icons::Shared {
    struct Entry {
        int prio = 0;
        std::uint64_t seq = 0;
        std::optional<std::string> gid;  // none: a stop entry
        // With std::greater this puts the smallest entry on top: (0, 7) comes before (1, 2), and
        // (1, 2) before (1, 5).
        bool operator>(const Entry& o) const { return prio != o.prio ? prio > o.prio : seq > o.seq; }
    };

    // The queue: any number of producers and consumers; the smallest (priority, sequence) first.
    std::mutex q_mu;
    std::condition_variable q_cv;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
    std::uint64_t seq = 0;  // under q_mu

    void push(int prio, std::optional<std::string> gid) {
        {
            // The sequence number is taken under the same lock as the insertion, so it gives the
            // order of arrival within a priority.
            std::lock_guard lock(q_mu);
            q.push(Entry{prio, seq++, std::move(gid)});
        }
        q_cv.notify_one();
    }
    Entry pop() {
        std::unique_lock lock(q_mu);
        q_cv.wait(lock, [this] { return !q.empty(); });
        Entry e = q.top();
        q.pop();
        return e;
    }

    std::unique_ptr<IconStore> cache;
    ClockFn clock;
    IconsRelay relay;
    std::atomic<bool> stop{false};

    // Guards everything below.
    mutable std::mutex lock;
    mutable std::condition_variable changed;      // an attempt finished or a worker ended
    // Gift id to the smallest priority it was queued at. The mark stays during the download and
    // goes when the attempt finishes; queue entries that disagree with it are dropped.
    std::unordered_map<std::string, int> queued;  // waiting marks
    std::set<std::string> running;                // gifts being downloaded right now
    // Gift id to the clock time of its last failure; a later success removes it.
    std::unordered_map<std::string, double> failed;
    long done = 0;
    int workers = 0;
    std::shared_ptr<const ById> by_id;

    void work();
};

void Icons::Shared::work() {
    for (;;) {
        Entry e = pop();
        // The flag is checked as well as the stop entry, so a worker that pops an ordinary entry
        // after shutdown leaves without downloading.
        if (!e.gid || stop.load()) break;
        const std::string& gid = *e.gid;
        std::shared_ptr<const ById> map;
        {
            std::lock_guard l(lock);
            auto mark = queued.find(gid);
            // Superseded (moved ahead to a smaller priority) or already under way.
            if (mark == queued.end() || mark->second != e.prio || running.contains(gid)) continue;
            running.insert(gid);
            // Holding this pointer keeps the map alive for the whole download, even if set_by_id
            // swaps in another one meanwhile.
            map = by_id;
        }
        std::optional<fs::path> got;
        // A gift that has left the map since it was queued fetches nothing and counts as a
        // failure.
        if (auto it = map->find(gid); it != map->end()) {
            try {
                got = cache->fetch(*it->second);
            } catch (...) {
                got.reset();  // a file that could not be written: a failure like any other
            }
        }
        const double now = got ? 0.0 : clock();
        bool save = false;
        {
            std::lock_guard l(lock);
            // Mark and result change under one lock. Otherwise get could see a failed gift as
            // neither waiting nor resting and queue it again at once.
            queued.erase(gid);
            running.erase(gid);
            if (got)
                failed.erase(gid);
            else
                failed[gid] = now;
            ++done;
            // Decided under the lock, so just one worker sees each multiple: the 25th finished
            // attempt saves, then the 50th.
            save = done % SAVE_EVERY == 0;
        }
        changed.notify_all();
        if (save) {
            try {
                cache->save_index();
            } catch (...) {
                // the next save tries again
            }
        }
        if (got && !stop.load()) Q_EMIT relay.loaded(QString::fromStdString(gid));
    }
    {
        std::lock_guard l(lock);
        --workers;
    }
    changed.notify_all();
}

Icons::Icons(const gift_catalog::Catalog& catalog, QObject* parent)
    : Icons(
          catalog, std::make_unique<CacheStore>(catalog), [] { return motion::now(); }, parent) {}

Icons::Icons(const gift_catalog::Catalog& catalog, std::unique_ptr<IconStore> store, ClockFn clock,
             QObject* parent)
    : QObject(parent),
      shared_(std::make_shared<Shared>()),
      catalog_(catalog),
      by_id_(std::make_shared<const ById>(catalog.by_id())) {
    shared_->cache = std::move(store);
    shared_->clock = std::move(clock);
    shared_->by_id = by_id_;
    // Queued: the relay emits on the workers. The QPointer check keeps a picture that arrives
    // while this object is being torn down from reaching anybody.
    connect(&shared_->relay, &IconsRelay::loaded, this,
            slot(this, "gift picture",
                 [self = QPointer<Icons>(this)](const QString& gid) {
                     if (self && !self->shared_->stop.load()) Q_EMIT self->loaded(gid);
                 }),
            Qt::QueuedConnection);
    shared_->relay.moveToThread(nullptr);
    // Store, clock, map and this count are set before the first thread starts, so the workers find
    // them complete and none can lower the count too early.
    shared_->workers = WORKERS;
    for (int i = 0; i < WORKERS; ++i) {
        // Each thread owns a reference to the shared object, which is why the front can be
        // destroyed while downloads still run.
        std::thread([s = shared_, i] {
            run_guarded_thread("gift-icons-" + std::to_string(i), [&s] { s->work(); });
        }).detach();
    }
}

Icons::~Icons() { shutdown(); }

IconStore& Icons::cache() { return *shared_->cache; }

void Icons::set_by_id(ById by_id) {
    by_id_ = std::make_shared<const ById>(std::move(by_id));
    std::lock_guard l(shared_->lock);
    shared_->by_id = by_id_;
}

bool Icons::resting(const std::string& gid, double now) const {
    std::lock_guard l(shared_->lock);
    auto it = shared_->failed.find(gid);
    const double at = it == shared_->failed.end() ? NEVER_FAILED : it->second;
    // With a failure at 70, the gift rests at 100 (30 s passed) and may be tried again from 130
    // on.
    return now - at < RETRY_S;
}

void Icons::enqueue(const std::string& gid, int prio) {
    if (!picture_id(gid)) return;
    {
        std::lock_guard l(shared_->lock);
        // A download under way is not started a second time; its gift keeps its mark until then.
        if (shared_->running.contains(gid)) return;
        auto it = shared_->queued.find(gid);
        const int mark = it == shared_->queued.end() ? NOT_WAITING : it->second;
        if (mark <= prio) return;
        // The mark is set before the entry is pushed. In the other order a worker could pop the
        // entry, find no mark and drop it, leaving a gift marked as waiting that nothing would
        // download.
        shared_->queued[gid] = prio;
    }
    shared_->push(prio, gid);
}

std::optional<QPixmap> Icons::get(const QString& gid, int size, int radius) {
    if (gid.isEmpty()) return std::nullopt;
    const PixKey key{gid, size, radius};
    // A hit is returned without asking the store whether it is still current; refreshed is what
    // removes outdated pixmaps.
    if (auto it = pix_.constFind(key); it != pix_.constEnd()) return *it;
    const std::string id = gid.toStdString();
    const auto number = picture_number(id);
    if (!number) return std::nullopt;
    {
        std::lock_guard l(shared_->lock);
        auto it = shared_->queued.find(id);
        // Repaints during an on-screen wait end here, before any file access. A gift marked
        // CATALOGUE goes on, so that it can be moved ahead below.
        if (it != shared_->queued.end() && it->second <= ON_SCREEN) return std::nullopt;
    }
    if (resting(id, shared_->clock())) return std::nullopt;
    auto entry = by_id_->find(id);
    if (entry == by_id_->end()) return std::nullopt;
    IconStore& store = *shared_->cache;
    if (store.fresh(*entry->second)) {
        const fs::path file = store.path(*number);
        QImage img(QString::fromStdString(file.string()));
        if (!img.isNull()) {
            QPixmap pm = widgets::rounded_pixmap(img, size, radius);
            pix_.insert(key, pm);
            return pm;
        }
        // The file counts as current but does not decode, so the store is told before the gift is
        // queued for a new download.
        store.damaged(id);
    }
    // A gift waiting at the catalogue priority moves ahead.
    enqueue(id, ON_SCREEN);
    return std::nullopt;
}

int Icons::preload() {
    const auto missing = shared_->cache->missing();
    const double now = shared_->clock();
    for (const auto& e : missing) {
        auto id = gift_catalog::id_text(*e);
        if (!id || resting(*id, now)) continue;
        // A gift already waiting at ON_SCREEN keeps that place, since enqueue ignores a priority
        // that is not smaller than the mark.
        enqueue(*id, CATALOGUE);
    }
    return static_cast<int>(missing.size());
}

std::pair<int, int> Icons::refreshed(const std::set<std::string>& keep) {
    set_by_id(catalog_.by_id());
    const auto result = shared_->cache->sync(keep);
    QHash<QString, bool> keeps;  // gift id -> its pixmaps may stay
    // One gift may have several pixmaps, say at 44 and 120 px; the answer is remembered per id, so
    // the store is asked once for each gift.
    for (auto it = pix_.begin(); it != pix_.end();) {
        const QString& gid = it.key().gid;
        auto known = keeps.constFind(gid);
        if (known == keeps.constEnd()) {
            auto entry = by_id_->find(gid.toStdString());
            known = keeps.insert(gid, entry != by_id_->end() && shared_->cache->fresh(*entry->second));
        }
        it = *known ? std::next(it) : pix_.erase(it);
    }
    preload();
    return result;
}

void Icons::shutdown() {
    // The exchange lets just the first call through, so the destructor may follow an explicit
    // shutdown.
    if (shared_->stop.exchange(true)) return;
    // One stop entry per worker, to wake those sleeping on an empty queue; they sort ahead of
    // waiting downloads.
    for (int i = 0; i < WORKERS; ++i) shared_->push(STOP, std::nullopt);
    try {
        shared_->cache->save_index();
    } catch (...) {
        // as every save: the cache swallows file errors; nothing else is worth a failure here
    }
}

std::optional<int> Icons::waiting(const QString& gid) const {
    std::lock_guard l(shared_->lock);
    auto it = shared_->queued.find(gid.toStdString());
    if (it == shared_->queued.end()) return std::nullopt;
    // Also set while the download is running, not just before it starts.
    return it->second;
}

long Icons::finished_attempts() const {
    std::lock_guard l(shared_->lock);
    return shared_->done;
}

bool Icons::wait_finished(long n, std::chrono::milliseconds timeout) const {
    std::unique_lock l(shared_->lock);
    // The count runs from construction and is tested before sleeping, so a number already reached
    // returns true at once.
    return shared_->changed.wait_for(l, timeout, [&] { return shared_->done >= n; });
}

int Icons::workers_running() const {
    std::lock_guard l(shared_->lock);
    return shared_->workers;
}

bool Icons::wait_workers_ended(std::chrono::milliseconds timeout) const {
    std::unique_lock l(shared_->lock);
    // The loops end only after shutdown has begun; without it this runs into the time-out.
    return shared_->changed.wait_for(l, timeout, [&] { return shared_->workers == 0; });
}

}  // namespace ostrel::qtui::gifts

#include "icons.moc"
#include "moc_icons.cpp"
