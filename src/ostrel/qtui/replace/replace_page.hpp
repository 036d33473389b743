#pragma once

// The Chunk Replacement page: the live round with its Pause button, the rules of the chat vote,
// the replacement area, the prepared worlds (hidden; shown only around the Black Hole notice), the
// pause options and shortcut, and the countdown window, narrator and test cards it shares with the
// Blocks page. It is a BlocksPage laid out by its own constructor (the base's scaffold
// constructor), so the inherited card builders, the shortcut handlers and the test card reach this
// page's `_set`, `_try` and `_test_delete`. Segments, switches and the shortcut store at once;
// the sliders, the chip field and the own names wait for the save bar. GUI thread only.
//
//   auto* page = new ReplacePage(services, blocks_page_host());
//   page->show_hotkey(*pause_key);
//   page->refresh(*services.snapshot());   // every poll while on show

#include <QString>
#include <array>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/qtui/blocks/blocks_page.hpp"

class QVBoxLayout;

namespace ostrel::replace {
class ReplaceMatcher;
}
namespace ostrel::qtui::controls {
class SliderField;
}
namespace ostrel::qtui::stage {
class ChipField;
}

namespace ostrel::qtui::replace {

class ReplacePage : public blocks::BlocksPage {
    Q_OBJECT
public:
    static const std::array<Field, 2> FIELDS;
    static const QString SUBTITLE;
    static const QString TEST_INTRO;
    static const QString MATCH_HELP;

    ReplacePage(WindowServices& services, blocks::BlocksPageHost host = {});

    // Prepared worlds: the card, its filling from the summary's "worlds", a row's switch.
    void _worlds_card();
    void _show_worlds(const Json& w);
    void _switch(const std::string& name);

    Json current_settings() const override;

    // Settings and tests. `_set` stores through the settings op (waited for at most 10 s) and,
    // once stored, logs the values and tells the running controller; after a failure its dialog
    // "Chunk Replacement" / "Could not save: <text>" and false (the text kept in `set_failure`).
    bool _set(const Json& values) override;
    // The stored settings with `overrides` laid over them, and the running block controller's
    // block list (none: the matcher's built-in list).
    std::unique_ptr<ostrel::replace::ReplaceMatcher> _matcher(const Json& overrides = nullptr) const;
    // The form's sliders, own names and blocked names checked together; all stored or none.
    bool save() override;
    // What a chat text counts as under the stored settings.
    void _try(const QString& text) override;
    // A never-votable block says why ("'honey' is never votable: it traps you.").
    std::string not_votable_text(const std::string& block) const override;
    // Test Replace Now: asks, then the keyed job "bd-delete" with a 30 s time-out.
    void _test_delete() override;
    // The Round card, the test pill, the pause-menu line, the prepared worlds and the Black Hole
    // notice from the snapshot's "blocks" entry. Fails without its "paused" (the poll logs it).
    void refresh(const Json& snap) override;

    std::string set_failure;

    // The save bar in ("You have unsaved changes").
    void _changed();

    // Round card.
    QPushButton* restart_btn = nullptr;
    QPushButton* window_btn = nullptr;
    // Chat voting card (`fields` and `disabled_edit` are this page's own controls, not the Blocks
    // page's line edits of the same names).
    widgets::Card* chat_card = nullptr;
    std::map<std::string, controls::SliderField*> fields;
    QWidget* speed_row = nullptr;
    QCheckBox* typo_box = nullptr;
    stage::ChipField* disabled_edit = nullptr;
    // Replacement area card.
    widgets::Segmented* align_seg = nullptr;
    // Prepared worlds card.
    widgets::Card* worlds_card = nullptr;
    widgets::Pill* worlds_pill = nullptr;
    widgets::Card* consumed_box = nullptr;
    widgets::Pill* consumed_pill = nullptr;
    QLabel* consumed_lbl = nullptr;
    QWidget* world_rows = nullptr;
    QVBoxLayout* world_lay = nullptr;
    QLabel* worlds_lbl = nullptr;
    // The ready names, "switching" and "active" of the rows on show; none before the first fill.
    std::optional<std::string> _worlds_key;

private:
    void live_round_card();
    void chat_voting_card(const Json& bs);
    void area_card(const Json& bs);
};

}  // namespace ostrel::qtui::replace
