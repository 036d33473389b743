// The gift page: six assignments over a catalogue with pictures on disk (one OFF, one matched only
// by name, one by an id the catalogue lacks), the second row picked into the editor; and the same
// page searched down to nothing with the empty editor.

#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/sound/sounds.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

namespace g = qtui::gifts;

struct PageData : QObject {
    explicit PageData(QObject* parent) : QObject(parent) {
        state = dir.path().toStdString();
        testing::write_sample_catalog(state,
                                      {{5655, "Rose"},
                                       {5827, "Galaxy"},
                                       {6369, "Lion"},
                                       {5586, "Heart Me"},
                                       {7934, "Universe"},
                                       {6064, "GG"},
                                       {9001, "Twin"},
                                       {9002, "Twin"}},
                                      1);
        const Json cfg = testing::shipped_actions_with(
            Json::parse(R"({"Rose": "totem", "Galaxy": ["god_kit", "totem"], "Lion": "nuke",
            "5586": "golden_apples", "Twin": "wither_1", "123456": "tp_to_end",
            "_names": {"123456": "Old Gift"}, "_disabled": ["Lion"]})"));
        services = std::make_unique<testing::StillServices>(std::make_shared<const Json>(cfg), state);
        // The sound board is the process's one: this page's own, without sounds.
        sounds::install(*services->cfg, state, std::make_shared<sounds::ManualAudioBackend>());
    }
    QTemporaryDir dir;
    std::filesystem::path state;
    std::unique_ptr<testing::StillServices> services;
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
