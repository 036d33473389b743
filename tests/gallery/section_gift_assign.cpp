// The gift page's Assign panel: a search with a free gift picked; change mode with a gift that is
// already assigned (the duplicate message and its link); and a typed id the catalogue lacks (the
// advanced row and the placeholder picture).

#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

namespace g = qtui::gifts;

struct AssignData : QObject {
    // `listed`: TikTok's gift list is on disk (else none, as in a fresh folder offline).
    explicit AssignData(QObject* parent, bool listed = true) : QObject(parent) {
        state = dir.path().toStdString();
        if (listed)
            testing::write_sample_catalog(state,
                                          {{5655, "Rose"},
                                           {5827, "Galaxy"},
                                           {6369, "Lion"},
                                           {6064, "GG"},
                                           {6070, "Golden Gate"},
                                           {6071, "Glow Stick"},
                                           {6072, "Gamepad"},
                                           {7934, "Universe"}},
                                          3);
        const Json cfg = testing::shipped_actions_with(
            Json::parse(R"({"Rose": "totem", "Galaxy": ["god_kit", "totem"], "Lion": "nuke"})"));
        services = std::make_unique<testing::StillServices>(std::make_shared<const Json>(cfg), state);
    }
    QTemporaryDir dir;
    std::filesystem::path state;
    std::unique_ptr<testing::StillServices> services;
};

g::GiftsPage* page_in(QWidget* parent, bool listed = true) {
    auto* data = new AssignData(parent, listed);
    auto* page = new g::GiftsPage(*data->services);
    qtui::widgets::vbox(parent)->addWidget(page);
    return page;
}

void searched(QWidget* parent) {
    auto* page = page_in(parent);
    page->assign_btn->click();
    page->as_search->setText("g");
    page->sug_view->setCurrentIndex(page->sug_model->index(page->sug_model->row_of("6064")));
    page->_choose(page->sug_model->items()[static_cast<std::size_t>(page->sug_model->row_of("6064"))]);
}

void change_duplicate(QWidget* parent) {
    auto* page = page_in(parent);
    page->view->setCurrentIndex(page->model->index(page->model->row_of("Rose")));
    page->change_btn->click();
    page->as_search->setText("galaxy");
    page->_choose(page->sug_model->items()[0]);
}

void typed_id(QWidget* parent) {
    auto* page = page_in(parent);
    page->assign_btn->click();
    page->as_adv_btn->click();
    page->as_id_name->setText("Mystery Box");
    page->as_id->setText("999999");
}

// A fresh folder offline: no gift list to search, the line says so in full.
void no_list(QWidget* parent) {
    auto* page = page_in(parent, false);
    page->assign_btn->click();
    page->as_search->setText("rose");
}

GallerySection gift_assign{
    {"gift_assign", {1440, 900}, [](QWidget* p, const qtui::theme::ThemeTable&) { searched(p); }, {}, {}}};
GallerySection gift_assign_change{{"gift_assign_change",
                                   {1440, 900},
                                   [](QWidget* p, const qtui::theme::ThemeTable&) { change_duplicate(p); },
                                   {},
                                   {}}};
GallerySection gift_assign_id{
    {"gift_assign_id", {1440, 900}, [](QWidget* p, const qtui::theme::ThemeTable&) { typed_id(p); }, {}, {}}};

GallerySection gift_assign_no_list{{"gift_assign_no_list",
                                    {1440, 900},
                                    [](QWidget* p, const qtui::theme::ThemeTable&) { no_list(p); },
                                    {},
                                    {}}};

}  // namespace
}  // namespace ostrel::gallery
