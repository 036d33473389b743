// The gift page: six assignments over a catalogue with pictures on disk (one OFF, one matched only
// by name, one by an id the catalogue lacks), the second row picked into the editor; and the same
// page searched down to nothing with the empty editor.

#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/bridge/jobs.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/util/files.hpp"

namespace ostrel::gallery {

namespace {

namespace g = qtui::gifts;

// Services with no engine behind them: the page only reads the configuration and the folders.
class StillServices : public QObject, public qtui::WindowServices {
public:
    StillServices(QObject* parent, std::shared_ptr<const Json> c, std::filesystem::path state)
        : QObject(parent),
          cfg_(std::move(c)),
          state_(std::move(state)),
          jobs_(new qtui::Jobs(this, qtui::QtScheduler::instance(), this)) {}
    qtui::Jobs& jobs() override { return *jobs_; }
    std::shared_ptr<const Json> snapshot() const override {
        return std::make_shared<const Json>(Json::object());
    }
    std::shared_ptr<const Json> config() const override { return cfg_; }
    void info(const std::string&, const std::string&) override {}
    void error(const std::string&, const std::string&) override {}
    bool confirm(const std::string&, const std::string&, const std::string&) override { return false; }
    qtui::Scheduler& scheduler() override { return sched_; }
    double now() const override { return 0.0; }
    Backend::SimLive* sim() const override { return nullptr; }
    std::filesystem::path gift_state_dir() const override { return state_; }

protected:
    void dispatch_job(const std::string&, std::function<void(Backend&)>, std::any) override {}

private:
    // Deferred work (refresh, preload) never runs in a still picture.
    struct Never : qtui::Scheduler {
        void single_shot(int, QObject*, std::string, std::function<void()>) override {}
    } sched_;
    std::shared_ptr<const Json> cfg_;
    std::filesystem::path state_;
    qtui::Jobs* jobs_;
};

struct PageData : QObject {
    explicit PageData(QObject* parent) : QObject(parent) {
        state = dir.path().toStdString();
        Json gifts = Json::array();
        const std::pair<int, const char*> list[] = {{5655, "Rose"},     {5827, "Galaxy"},   {6369, "Lion"},
                                                    {5586, "Heart Me"}, {7934, "Universe"}, {6064, "GG"},
                                                    {9001, "Twin"},     {9002, "Twin"}};
        const char* colours[] = {"#FF5A7A", "#7A6BFF", "#F5B642", "#FF7AC8", "#4FD1C5", "#9B7BFF"};
        int n = 0;
        std::filesystem::create_directories(state / "gift_icons");
        for (const auto& [id, name] : list) {
            gifts.push_back(Json{
                {"id", id}, {"name", name}, {"coins", id % 100 + 1}, {"image", "http://127.0.0.1:9/x.png"}});
            QImage img(168, 168, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            QRadialGradient rg(QPointF(70, 64), 90);
            rg.setColorAt(0, QColor("#FFFFFF"));
            rg.setColorAt(0.35, QColor(colours[n % 6]));
            rg.setColorAt(1, QColor(colours[n % 6]).darker(180));
            p.setBrush(rg);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(14, 14, 140, 140));
            p.end();
            img.save(QString::fromStdString((state / "gift_icons" / (std::to_string(id) + ".png")).string()));
            ++n;
        }
        write_atomic(state / gift_catalog::CATALOG_FILE,
                     Json{{"fetched_at", 1.7e9}, {"gifts", gifts}}.dump());
        const Json shipped =
            parse_json(read_text(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
        Json cfg = Json::object();
        cfg["actions"] = shipped["actions"];
        cfg["gifts"] = Json::parse(R"({"Rose": "totem", "Galaxy": ["god_kit", "totem"], "Lion": "nuke",
            "5586": "golden_apples", "Twin": "wither_1", "123456": "tp_to_end",
            "_names": {"123456": "Old Gift"}, "_disabled": ["Lion"]})");
        services = new StillServices(this, std::make_shared<const Json>(cfg), state);
    }
    QTemporaryDir dir;
    std::filesystem::path state;
    StillServices* services = nullptr;
};

void build(QWidget* parent, bool picked) {
    auto* data = new PageData(parent);
    auto* page = new g::GiftsPage(*data->services);
    auto* lay = qtui::widgets::vbox(parent);
    lay->addWidget(page);
    if (picked) {
        page->view->setCurrentIndex(page->model->index(1));
    } else {
        page->search->setText("zzz");
    }
}

GallerySection gift_page{
    {"gift_page", {1440, 900}, [](QWidget* p, const qtui::theme::ThemeTable&) { build(p, true); }, {}, {}}};
GallerySection gift_page_empty{{"gift_page_empty",
                                {1440, 900},
                                [](QWidget* p, const qtui::theme::ThemeTable&) { build(p, false); },
                                {},
                                {}}};

}  // namespace
}  // namespace ostrel::gallery
