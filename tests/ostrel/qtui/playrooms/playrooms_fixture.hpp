/*
 * Lets a test drive a Playrooms page without the real window and read the outcome from plain
 * vectors. A test edits cfg and publishes it, then builds a page over the services and host(); the
 * page's callbacks come back as entries in actions and saved. A successful save also changes and
 * publishes cfg, so the page then reads what it has just stored. The answers, such as
 * launch_answer and folder_answer, are read when a callback runs and may be changed after the page
 * is built. The callbacks point into the fixture, so a page has to be gone before the fixture is.
 */
#pragma once

// The Playrooms pages' test fixture: FakeWindowServices with a Playrooms configuration, a host
// that records every window action as a line ("pr_test add", "pk_overlay saveme"), the settings
// saves recorded with their values and answered "saved" (the configuration then published with
// them, as the engine does) or with a failure, and the "gui" log lines.

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_window_services.hpp"
#include "kit_test.hpp"
#include "log_lines.hpp"
#include "ostrel/config/modes/playrooms.hpp"
#include "ostrel/ops/playrooms.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/playrooms/playrooms_gameplay_page.hpp"
#include "ostrel/qtui/playrooms/playrooms_pages.hpp"

namespace ostrel::testing {

class PlayroomsPageTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        cfg = Json::parse(R"({"mode": "playrooms", "tiktok": {"username": "anna"},
            "actions": {"pr_add_balls": {}, "pr_remove_balls": {}, "pr_reset": {}, "pr_save": {},
                        "pr_instant_reset": {}}})");
        // The section is present but empty, so a page built on it has to cope with settings that
        // were never stored.
        cfg["playrooms"] = Json::object();
        // Publishing copies cfg, so a later edit stays unseen by the services until the next
        // publish.
        publish();
        s.answer<std::string>("playrooms.save_settings", std::string("saved"));
        s.answer<std::string>("playrooms.save_follow", std::string("saved"));
    }

    // Hands `cfg` to the services as the published configuration.
    void publish() { s.cfg = std::make_shared<const Json>(cfg); }
    // The next saves fail with `text` (none: they are stored again).
    void fail_saves(const std::optional<std::string>& text) {
        // Two settings have to agree: failure stops the host from updating cfg, and the services'
        // answer is what the page is told. Setting only one would report a failure for values that
        // were stored, or the reverse.
        failure = text;
        const std::string answer = text ? *text : std::string("saved");
        s.answer<std::string>("playrooms.save_settings", answer);
        s.answer<std::string>("playrooms.save_follow", answer);
    }

    qtui::playrooms::PlayroomsHost host() {
        qtui::playrooms::PlayroomsHost h;
        // The recorder is a local, so the callbacks capture it by value; a reference would dangle
        // once host() returns. The copies still share the fixture's actions through this.
        auto rec = [this](std::string line) { actions.push_back(std::move(line)); };
        h.game_title = [] { return QString("Playrooms Velmora"); };
        h.latest = [this] { return latest; };
        h.on_connect = [rec](const std::string& u) { rec("on_connect " + u); };
        h.on_disconnect = [rec] { rec("on_disconnect"); };
        h.on_pause = [rec] { rec("on_pause"); };
        // The call is recorded first, then answered with the current launch_answer.
        h.pr_launch = [this, rec] {
            rec("pr_launch");
            return launch_answer;
        };
        h.pr_start_run = [rec](bool fresh) {
            rec(std::string("pr_start_run ") + (fresh ? "true" : "false"));
        };
        h.pr_cancel_reset = [rec] { rec("pr_cancel_reset"); };
        h.pr_test = [rec](const std::string& k) { rec("pr_test " + k); };
        h.pr_test_follow = [rec] { rec("pr_test_follow"); };
        h.pr_notes_window = [rec] { rec("pr_notes_window"); };
        h.pr_notes_preview = [rec](const std::string& t, const std::string& c) {
            rec("pr_notes_preview " + t + " " + c);
        };
        h.pr_notes_restyle = [rec] { rec("pr_notes_restyle"); };
        h.pr_game_preview = [rec](const std::string& t, bool add) {
            rec("pr_game_preview " + t + (add ? " true" : " false"));
        };
        h.pr_refresh_game = [rec] { rec("pr_refresh_game"); };
        h.pr_install_mod = [rec] { rec("pr_install_mod"); };
        h.pr_toggle_mod = [rec] { rec("pr_toggle_mod"); };
        h.pr_uninstall_mod = [rec] { rec("pr_uninstall_mod"); };
        h.pk_overlay = [rec](const std::string& k) { rec("pk_overlay " + k); };
        h.pk_overlay_restyle = [rec] { rec("pk_overlay_restyle"); };
        h.pick_folder = [this, rec](QWidget*, const QString& title, const QString& start) {
            rec("pick_folder " + title.toStdString() + " | " + start.toStdString());
            return folder_answer;
        };
        // Unlike the folder chooser, this one leaves no line in actions.
        h.pick_color = [this](const QColor&, QWidget*, const QString&) { return color_answer; };
        h.save_op = [this](Json values, std::shared_ptr<ops::SaveClaim> claim) {
            // Recorded before the outcome is looked at, so a failed save shows up too. This has to
            // be a copy, because values is moved away at the end.
            saved.push_back(values);
            if (!failure) {
                // Merged key by key: saving {"monsters": false} leaves a stored counter_scale as
                // it was.
                for (const auto& [k, v] : values.items()) cfg["playrooms"][k] = v;
                publish();
            }
            return ops::playrooms::save_settings(std::move(values), std::move(claim));
        };
        // The follow setting lives at the top level of cfg, beside "playrooms" and not inside it.
        // It is replaced whole rather than merged.
        h.follow_op = [this](std::string action, std::int64_t qty, std::shared_ptr<ops::SaveClaim> claim) {
            Json value = Json::object();
            value["action"] = action;
            value["qty"] = qty;
            // The "follow" wrapper tells this entry apart from the settings saves in the same
            // list.
            saved.push_back(Json{{"follow", value}});
            if (!failure) {
                cfg["follow"] = value;
                publish();
            }
            return ops::playrooms::save_follow(std::move(action), qty, std::move(claim));
        };
        return h;
    }

    FakeWindowServices s;
    // The working copy that tests edit; the services hold a separate published copy.
    Json cfg;
    std::vector<std::string> actions;
    // Every save handed to the engine: the "playrooms" values, or {"follow": value}.
    std::vector<Json> saved;
    // Set while saves are to fail; empty means they are stored.
    std::optional<std::string> failure;
    std::vector<GiftEntry> latest;
    std::string launch_answer;
    // Empty stands for a cancelled chooser.
    QString folder_answer;
    QColor color_answer;
    LogLines gui;
};

// The Gameplay page over the loader's full "playrooms" section.
class PlayroomsGameplayFixture : public PlayroomsPageTest {
protected:
    void SetUp() override {
        PlayroomsPageTest::SetUp();
        // The loader's full section.
        cfg["playrooms"] = ostrel::playrooms::DEFAULT_SETTINGS();
        publish();
    }
    void TearDown() override {
        // The page goes first, while the services and the theme it was built on are still set up.
        p.reset();
        PlayroomsPageTest::TearDown();
    }
    qtui::playrooms::PlayroomsGameplayPage& make() {
        // Calling this again replaces the page, so a reference from an earlier call is then
        // invalid. Tests that go through p are not affected.
        p = std::make_unique<qtui::playrooms::PlayroomsGameplayPage>(s, host());
        return *p;
    }
    // Joins each pill's text and look, as in "Not saved/warn", in the order saved, follow, game,
    // note.
    std::vector<std::string> pills() const {
        std::vector<std::string> out;
        for (qtui::widgets::Pill* x : {p->saved_pill, p->follow_pill, p->game_pill, p->note_pill_})
            out.push_back(x->text().toStdString() + "/" + x->property("pill").toString().toStdString());
        return out;
    }
    static std::vector<std::string> items(QComboBox* c) {
        std::vector<std::string> out;
        for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
        return out;
    }
    // setText() alone does not send textEdited, which Qt keeps for the user's own typing, so the
    // signal is sent by hand.
    static void type(QLineEdit* e, const QString& t) {
        e->setText(t);
        Q_EMIT e->textEdited(t);
    }
    std::unique_ptr<qtui::playrooms::PlayroomsGameplayPage> p;
};

}  // namespace ostrel::testing
