// The settings controls: a settings card of setting rows (one with help), slider fields, and a
// card whose long grey help was folded into a dot beside its title.

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gallery.hpp"
#include "ostrel/qtui/kit/controls/help.hpp"
#include "ostrel/qtui/kit/controls/slider_field.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"

namespace ostrel::gallery {

namespace {

namespace w = qtui::widgets;
namespace c = qtui::controls;

GallerySection help_section{{
    "help",
    {1000, 620},
    [](QWidget* parent, const qtui::theme::ThemeTable&) {
        auto* v = w::vbox(parent, {24, 24, 24, 24}, 20);

        auto* settings = new w::Card;
        settings->lay->addWidget(w::label("Voting", "cardTitle"));
        auto* duration = new c::SliderField(12, 5, 60, "s");
        // The name is set on the field itself, because the visible title belongs to the row around
        // it and not to the slider.
        duration->setAccessibleName("Voting duration");
        // This row has a help text, in two paragraphs split by the blank line; the two rows below
        // pass an empty string and so show the form without help.
        settings->lay->addWidget(c::setting_row(
            "Voting duration",
            "How long chat may vote for the next block.\n\nA new vote starts when one ends.", duration));
        settings->lay->addWidget(
            c::setting_row("Replacement speed", "", new c::SliderField(8, 2, 30, "ms per tick")));
        auto* combo = new QComboBox;
        combo->addItems({"Random", "Most voted"});
        settings->lay->addWidget(c::setting_row("Pick", "", combo));
        v->addWidget(settings);

        auto* folded = new w::Card;
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        // The stretch of 1 gives the title all the spare width, which pushes the pill to the right
        // edge.
        header->addWidget(w::label("Chunk Replacement", "cardTitle"), 1);
        header->addWidget(new w::Pill("Running", "ok"));
        folded->lay->addLayout(header);
        // Three texts for the folding to tell apart: a long muted one, a long small one, and a
        // short muted one that is to remain on the card.
        folded->lay->addWidget(w::label(
            "Every round the chunk around the player is replaced by the block chat voted for. Gifts can skip "
            "the vote and pick a block at once.",
            "muted", true));
        folded->lay->addWidget(w::label(
            "Blocks that would end the run at once (lava, water, air) can be kept out of the vote below.",
            "small", true));
        folded->lay->addWidget(w::label("Short note stays.", "muted", true));
        // Called after the title and all three texts are in place, because it gets nothing but the
        // card and has to work on what the card holds by then. A label added later would not be
        // folded.
        c::fold_help(folded);
        v->addWidget(folded);
        // Takes the height left over, so the cards stay at the top at their natural height.
        v->addStretch(1);
    },
    {},
    {},
}};

}  // namespace

}  // namespace ostrel::gallery
