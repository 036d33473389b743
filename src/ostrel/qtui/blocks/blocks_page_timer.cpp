// The Blocks page's "Countdown window" card, built with the countdown window's settings.

#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/stream/color_field.hpp"
#include "ostrel/qtui/stream/countdown_card.hpp"

namespace ostrel::qtui::blocks {

// The card owns its controls and saves; the page keeps pointers to them under its own names, so a
// derived page's code reaches them as on this one.
void BlocksPage::_timer_card(const Json& bs) {
    stream::CountdownCard::Actions actions{
        [this] {
            if (host.countdown) host.countdown();
        },
        [this] {
            if (host.settings_changed) host.settings_changed();
        },
    };
    countdown_card = new stream::CountdownCard(services, bs, std::move(actions),
                                               host.pick_color ? host.pick_color : stream::dialog_pick_color);
    add(countdown_card);
    bg_seg = countdown_card->bg_seg;
    bg_hex = countdown_card->bg_hex;
    tfields.clear();
    for (const auto& [key, field] : countdown_card->tfields) tfields[key] = field;
    cfields.clear();
    for (const auto& [key, field] : countdown_card->cfields) cfields[key] = field;
    top_box = countdown_card->top_box;
    dig_box = countdown_card->dig_box;
    ringnum_box = countdown_card->ringnum_box;
    lbl_box = countdown_card->lbl_box;
}

}  // namespace ostrel::qtui::blocks
