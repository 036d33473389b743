// The gift page's test runner during a countdown: "Rose" (God Kit) started with "Test in 5 s", two
// seconds in: the main button reads "Cancel test", "Test in 5 s" is hidden, the status counts.

#include <QBoxLayout>
#include <QComboBox>
#include <QListView>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/gifts/settings.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/sound/sounds.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

namespace g = qtui::gifts;

struct TestData : QObject {
    explicit TestData(QObject* parent) : QObject(parent) {
        state = dir.path().toStdString();
        testing::write_sample_catalog(state, {{5655, "Rose"}, {6064, "GG"}, {6369, "Lion"}}, 1);
        const Json cfg = testing::shipped_actions_with(
            Json::parse(R"({"Rose": "god_kit", "GG": "golden_apples", "Lion": "nuke"})"));
        services = std::make_unique<testing::StillServices>(std::make_shared<const Json>(cfg), state);
        // The sound board is the process's one: this page's own, without sounds.
        sounds::install(*services->cfg, state, std::make_shared<sounds::ManualAudioBackend>());
    }
    QTemporaryDir dir;
    std::filesystem::path state;
    std::unique_ptr<testing::StillServices> services;
};

void build(QWidget* parent) {
    auto* data = new TestData(parent);
    auto* page = new g::GiftsPage(*data->services);
    page->actionbar = [](const std::string&) {};
    auto* lay = qtui::widgets::vbox(parent);
    lay->addWidget(page);
    page->view->setCurrentIndex(page->model->index(page->model->row_of("Rose")));
    page->delay->setCurrentIndex(1);
    const auto row = page->editor_row();
    if (!row) return;
    page->_start_test(*row, gift_settings::row_actions(*row, *data->services->cfg));
    page->_tick();
    page->_tick();
}

GallerySection gift_test_countdown{{"gift_test_countdown",
                                    {1440, 1300},
                                    [](QWidget* p, const qtui::theme::ThemeTable&) { build(p); },
                                    {},
                                    {}}};

}  // namespace
}  // namespace ostrel::gallery
