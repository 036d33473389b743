// The mode switch's question and its refusal, as the switch itself words them: the question from
// Survival to Block Destruction (two paragraphs, OK "Switch") and the refusal during a LIVE.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/actions/mode_actions.hpp"
#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;
namespace dlg = qtui::dialogs;

// Services whose dialogs are pictures placed over the page instead of modal questions.
class PictureServices : public testing::StillServices {
public:
    explicit PictureServices(QWidget* root) : root_(root) {}
    void error(const std::string& title, const std::string& text) override {
        place_dialog(root_, dlg::make_question(root_, QString::fromStdString(title),
                                               QString::fromStdString(text), {{"OK", "ok", true}}, "warn")
                                .dialog);
    }
    bool confirm(const std::string& title, const std::string& text, const std::string& ok) override {
        place_dialog(
            root_, dlg::make_question(root_, QString::fromStdString(title), QString::fromStdString(text),
                                      {{"Cancel", "cancel", false}, {QString::fromStdString(ok), "ok", true}})
                       .dialog);
        return false;
    }

private:
    QWidget* root_;
};

void page(QWidget* parent) { dialog_page(parent, "Survival Velmora", "TikTok is not connected. Streamer is in the world."); }

void ask_switch(QWidget* root, const char* snapshot) {
    PictureServices services(root);
    services.snap = std::make_shared<const Json>(Json::parse(snapshot));
    qtui::actions::ModeActions::Deps deps;
    deps.mode = "survival";
    qtui::actions::ModeActions(services, std::move(deps)).switch_mode("blocks");
}

GallerySection question_section{{
    "mode_switch_question",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) { ask_switch(root, "{}"); },
    {},
}};

GallerySection refusal_section{{
    "mode_switch_refused",
    {1000, 640},
    [](QWidget* parent, const qtui::theme::ThemeTable&) { page(parent); },
    [](QWidget* root) { ask_switch(root, R"({"tiktok":{"state":"CONNECTED"}})"); },
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
