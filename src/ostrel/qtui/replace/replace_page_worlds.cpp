// The Chunk Replacement page's prepared worlds card: one row per world the pool holds ready, each
// with its own switch button, which world the streamer is in and how many more are being made, and
// the notice that a Black Hole consumed this world. The rows are rebuilt only when the ready names,
// the switching flag or the active world change; the pill and the line follow every snapshot.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/qtui/replace/replace_page.hpp"
#include "ostrel/util/json_access.hpp"

namespace ostrel::qtui::replace {

using blocks::plain;
using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::Pill;
using widgets::set_text;

namespace {

std::vector<std::string> names_of(const Json& list) {
    std::vector<std::string> out;
    if (list.is_array())
        for (const Json& n : list) out.push_back(plain(n));
    return out;
}

QLabel* plain_label(const QString& text, const QString& role, bool wrap = false) {
    QLabel* l = label(text, role, wrap);
    l->setTextFormat(Qt::PlainText);  // world names come from the pool's folder names
    return l;
}

}  // namespace

void ReplacePage::_worlds_card() {
    auto* c = worlds_card = new Card(24, 12);
    worlds_pill = new Pill("", "muted");
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Prepared worlds", "cardTitle"), 1);
    head->addWidget(worlds_pill);
    c->lay->addLayout(head);
    c->lay->addWidget(label(
        "Two fresh worlds are always kept ready in the background, so switching takes a few seconds instead "
        "of "
        "generating a world. Switching stops the replacements in the old world, drops its votes and starts "
        "the "
        "5-second rounds again in the new one. A used world is replaced by a new one in the background; the "
        "world you're in is never deleted while you use it.",
        "muted", true));

    consumed_box = new Card(16, 8, "Subtle");
    QHBoxLayout* ch = hbox(nullptr, {}, 10);
    ch->addWidget(label("WORLD CONSUMED \u2014 SWITCH WORLD", "cardTitle"), 1);
    consumed_pill = new Pill("Black Hole", "warn");
    ch->addWidget(consumed_pill);
    consumed_box->lay->addLayout(ch);
    consumed_lbl = label("", "small", true);
    consumed_box->lay->addWidget(consumed_lbl);
    consumed_box->hide();
    c->lay->addWidget(consumed_box);

    world_rows = new QWidget;
    world_lay = widgets::vbox(world_rows, {}, 8);
    c->lay->addWidget(world_rows);
    worlds_lbl = plain_label("", "small", true);
    c->lay->addWidget(worlds_lbl);
    _worlds_key.reset();
    add(c);
}

void ReplacePage::_show_worlds(const Json& w) {
    const std::vector<std::string> ready = names_of(json_member(w, "ready"));
    const bool switching = py_truthy(json_member(w, "switching"));
    const Json& active = json_member(w, "active");
    // The row key, compared by value: the ready names, the switching flag, the active world.
    const std::string key =
        Json::array({json_member(w, "ready"), json_member(w, "switching"), active}).dump();
    if (key != _worlds_key) {
        _worlds_key = key;
        while (QLayoutItem* item = world_lay->takeAt(0)) {
            if (QWidget* old = item->widget()) old->deleteLater();
            delete item;
        }
        for (std::size_t i = 0; i < ready.size(); ++i) {
            auto* row = new QWidget;
            QHBoxLayout* lay = hbox(row, {}, 10);
            lay->addWidget(label(QStringLiteral("World %1").arg(i + 1), "name"));
            lay->addWidget(plain_label(qs(ready[i]), "muted"), 1);
            QPushButton* b = button("Switch to this world", i == 0 ? "primary" : "secondary", "small");
            b->setEnabled(!switching);
            const std::string name = ready[i];
            connect(b, &QPushButton::clicked, this, [this, name] { _switch(name); });
            lay->addWidget(b);
            world_lay->addWidget(row);
        }
        if (ready.empty())
            world_lay->addWidget(
                label("No prepared world yet: one is being generated in the background.", "small", true));
    }

    const std::size_t n = ready.size();
    worlds_pill->set(switching ? QString::fromUtf8("Switching\u2026") : QStringLiteral("%1 ready").arg(n),
                     switching || n == 0 ? "warn" : "ok");
    const std::size_t g = names_of(json_member(w, "generating")).size();
    std::string line = "You're in: " + (py_truthy(active) ? plain(active) : std::string("?"));
    if (g > 0) line += " \u00b7 generating " + std::to_string(g) + " more";
    if (const Json& st = json_member(w, "switch_status"); py_truthy(st)) line += " \u00b7 " + plain(st);
    set_text(worlds_lbl, qs(line));
}

void ReplacePage::_switch(const std::string& name) {
    if (host.next_world) host.next_world(name);
}

}  // namespace ostrel::qtui::replace
