// The gift list scrolled through a full-size catalogue (1,000 gifts, every picture on disk, one
// assigned row each), from top to bottom in steps of one row, each step one synchronous paint of
// the viewport. Warm: the rounded pictures already made. Cold: a fresh picture front, so each new
// row's picture is decoded inside the paint that first shows it; and page by page, where every
// visible picture is decoded in one paint. Counters give the median and the worst paint in ms.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/gifts/gift_delegate.hpp"
#include "ostrel/qtui/gifts/gift_model.hpp"
#include "ostrel/qtui/gifts/icons.hpp"
#include "ostrel/util/files.hpp"

namespace {

using namespace ostrel;
using namespace ostrel::qtui::gifts;

constexpr int GIFTS = 1000;

struct Fixture {
    Fixture() {
        const std::filesystem::path state = dir.path().toStdString();
        std::filesystem::create_directories(state / gift_catalog::ICONS_DIR);
        Json gifts = Json::array();
        for (int i = 1; i <= GIFTS; ++i) {
            gifts.push_back(Json{{"id", i},
                                 {"name", "Gift number " + std::to_string(i)},
                                 {"coins", i},
                                 {"image", "http://127.0.0.1:9/" + std::to_string(i) + ".png"}});
            QImage img(168, 168, QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor::fromHsv(i * 37 % 360, 200, 230));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(14, 14, 140, 140));
            p.end();
            img.save(QString::fromStdString(
                (state / gift_catalog::ICONS_DIR / (std::to_string(i) + ".png")).string()));
        }
        write_atomic(state / gift_catalog::CATALOG_FILE,
                     Json{{"fetched_at", 1.7e9}, {"gifts", gifts}}.dump());
        catalog = std::make_unique<gift_catalog::Catalog>(state);
        for (const auto& e : catalog->gifts()) {
            const QString id = QString::fromStdString(*gift_catalog::id_text(*e));
            GiftItem it;
            it.key = id;
            it.gid = id;
            it.name = QString::fromStdString((*e)["name"].get<std::string>());
            it.sub = QStringLiteral("\U0001FA99 %1 · ID %1").arg(id);
            it.action = "God Kit + Totem of Undying";
            it.timing = QStringLiteral("×3");
            it.row = gift_settings::GiftRow{id.toStdString(), {"god_kit", "totem"}, 3, "", true};
            items.push_back(it);
        }
    }
    QTemporaryDir dir;
    std::unique_ptr<gift_catalog::Catalog> catalog;
    std::vector<GiftItem> items;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// A list view as the page makes it, over a picture front of its own.
struct List {
    explicit List(Fixture& f) : icons(*f.catalog), delegate(icons) {
        model.set_items(f.items);
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.setUniformItemSizes(true);
        view.setMouseTracking(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(560, 640);
        view.show();
        frame = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~List() { icons.shutdown(); }
    double paint_at(int y) {
        view.verticalScrollBar()->setValue(y);
        frame.fill(Qt::transparent);
        const auto t0 = std::chrono::steady_clock::now();
        view.viewport()->render(&frame);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    int bottom() const { return view.verticalScrollBar()->maximum(); }

    Icons icons;
    GiftModel model;
    GiftDelegate delegate;
    QListView view;
    QImage frame;
};

void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["paints"] = static_cast<double>(ms.size());
}

void BM_ScrollWarm(benchmark::State& state) {
    List list(fixture());
    for (int y = 0; y <= list.bottom(); y += ROW_H) list.paint_at(y);  // every picture made once
    std::vector<double> ms;
    for (auto _ : state) {
        for (int y = 0; y <= list.bottom(); y += ROW_H) ms.push_back(list.paint_at(y));
    }
    report(state, ms);
}
BENCHMARK(BM_ScrollWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollCold(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        List list(fixture());
        for (int y = 0; y <= list.bottom(); y += ROW_H) ms.push_back(list.paint_at(y));
    }
    report(state, ms);
}
BENCHMARK(BM_ScrollCold)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PageJumpsCold(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        List list(fixture());
        const int page = list.view.viewport()->height() / ROW_H * ROW_H + ROW_H;
        for (int y = 0; y <= list.bottom(); y += page) ms.push_back(list.paint_at(y));
    }
    report(state, ms);
}
BENCHMARK(BM_PageJumpsCold)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// Ten rows painted straight into an image, without the view: the painter's own share.
void BM_TenRowsPainterOnly(benchmark::State& state) {
    const GiftRowFonts fonts;
    GiftItem item;
    item.key = item.name = "Gift number 12";
    item.gid = "12";
    item.sub = QStringLiteral("\U0001FA99 12 · ID 12");
    item.action = "God Kit + Totem of Undying";
    item.timing = QStringLiteral("×3");
    item.row = gift_settings::GiftRow{"12", {"god_kit", "totem"}, 3, "", true};
    QImage frame(560, 10 * ROW_H, QImage::Format_ARGB32_Premultiplied);
    QPixmap pic(44, 44);
    pic.fill(Qt::red);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        for (int r = 0; r < 10; ++r) paint_gift_row(p, QRect(0, r * ROW_H, 560, ROW_H), item, {}, pic, fonts);
    }
}
BENCHMARK(BM_TenRowsPainterOnly)->Unit(benchmark::kMillisecond);

}  // namespace
