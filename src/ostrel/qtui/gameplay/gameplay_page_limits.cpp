// The "Spawning & limits" card and the Boss queue card. A save keeps two steps apart: the file
// (checked and written here, on the GUI thread, under config.json's lock) and the engine's apply (an
// op on the loop, waited for at most 10 s), so an apply that fails or does not answer is never
// taken for an unwritten file, and the streamer is told which of the two happened.

#include <QCoreApplication>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "ostrel/config/limits.hpp"
#include "ostrel/ops/gameplay.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gameplay/gameplay_page.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/pyvalue.hpp"

namespace ostrel::qtui::gameplay {

using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::Pill;

namespace {

// The card's columns and the limit keys in each, top to bottom.
struct Column {
    const char* title;
    std::vector<const char*> keys;
};
const std::vector<Column>& columns() {
    static const std::vector<Column> cols{
        {"Chat mobs", {"max_active", "lifetime_s", "window_s"}},
        {"Bosses (paid gifts)", {"max_total", "wither", "warden", "ender_dragon", "min_interval_s"}},
    };
    return cols;
}

// The short general form: at most six significant digits, no trailing zeros (2.0 -> "2").
QString short_form(double x) { return QString::fromStdString(py::format("%g", {py::Value(x)})); }

// A stored value as the field shows it: nothing for none, a float in the short form, else its digits.
QString field_text(const Json& v) {
    if (v.is_number_float()) return short_form(v.get<double>());
    if (v.is_number()) return QString::fromStdString(v.dump());
    return {};
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

// What follows "Spawning & limits saved" in the log.
std::string saved_text(const std::vector<std::string>& changes) {
    return changes.empty() ? std::string(" (no changes)") : ": " + join(changes, "; ");
}

constexpr double APPLY_WAIT_S = 10.0;
constexpr const char* NOT_TAKEN = "Saved in config.json, but the running game has not taken it yet: ";

}  // namespace

std::shared_ptr<const Json> GameplayPage::current_config() const {
    auto c = services_.config();
    return c ? c : cfg_;
}

void GameplayPage::build_limits() {
    auto* card = new Card(24, 14);
    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Spawning & limits", "cardTitle"), 1);
    limits_pill = new Pill("Saved", "ok");
    head->addWidget(limits_pill);
    card->lay->addLayout(head);
    card->lay->addWidget(
        label("Changes apply right away and are kept after a restart. Paid boss gifts are "
              "never dropped by a limit: they wait in the boss queue until a boss is gone.",
              "muted", true));

    auto* cols = hbox(nullptr, {}, 28);
    for (const auto& col : columns()) {
        auto* w = new QWidget;
        auto* lay = widgets::vbox(w, {}, 10);
        limit_cols[col.title] = w;
        lay->addWidget(label(col.title, "strong"));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(8);
        int row = 0;
        for (const char* key : col.keys) {
            const limits::Limit* l = limits::by_key(key);
            if (!l) continue;
            const QString help = QString::fromStdString(l->help);
            auto* name = label(QString::fromStdString(l->label), "name");
            if (!help.isEmpty()) name->setToolTip(help);
            grid->addWidget(name, row, 0);
            auto* field = new QLineEdit;
            field->setFixedWidth(110);
            field->setAccessibleName(QString::fromStdString(l->label));
            field->setToolTip(short_form(l->lo) + " to " + short_form(l->hi) +
                              (help.isEmpty() ? QString() : " · " + help));
            if (l->integer) {
                field->setValidator(
                    new QIntValidator(static_cast<int>(l->lo), static_cast<int>(l->hi), field));
            } else {
                auto* v = new QDoubleValidator(l->lo, l->hi, 2, field);
                v->setNotation(QDoubleValidator::StandardNotation);
                field->setValidator(v);
            }
            connect(field, &QLineEdit::textEdited, this,
                    slot(this, "limit edit", [this] { _limits_edited(); }));
            connect(field, &QLineEdit::returnPressed, this,
                    slot(this, "Save limits", [this] { save_limits(); }));
            limit_fields[key] = field;
            grid->addWidget(field, row, 1);
            grid->addWidget(label(QString::fromStdString(l->unit), "muted"), row, 2);
            ++row;
        }
        grid->setColumnStretch(0, 1);
        lay->addLayout(grid);
        lay->addStretch(1);
        cols->addWidget(w, 1);
    }
    card->lay->addLayout(cols);
    limits_msg = label({}, "error", true);
    limits_msg->setTextFormat(Qt::PlainText);  // file errors carry paths
    limits_msg->hide();
    card->lay->addWidget(limits_msg);
    auto* btns = hbox(nullptr, {}, 10);
    btns->addStretch(1);
    limits_reset = button("Undo changes");
    limits_save = button("Save limits", "primary");
    btns->addWidget(limits_reset);
    btns->addWidget(limits_save);
    card->lay->addLayout(btns);
    add(card);

    connect(limits_reset, &QPushButton::clicked, this, slot(this, "Undo changes", [this] { load_limits(); }));
    connect(limits_save, &QPushButton::clicked, this, slot(this, "Save limits", [this] { save_limits(); }));
    limits_dirty = false;
    load_limits();
}

void GameplayPage::load_limits() {
    ++limit_loads;
    const Json values = limits::read(*current_config());
    for (const auto& l : limits::LIMITS()) {
        const auto f = limit_fields.find(l.key);
        if (f == limit_fields.end()) continue;
        const auto v = values.find(l.key);
        f->second->setText(v == values.end() ? QString() : field_text(*v));
    }
    limits_dirty = false;
    // Nothing to undo or save until a field is edited: the buttons say so by being off.
    limits_reset->setEnabled(false);
    limits_save->setEnabled(false);
    limits_pill->set("Saved", "ok");
    limits_msg->setText({});
    limits_msg->hide();
}

void GameplayPage::_limits_edited() {
    limits_dirty = true;
    limits_reset->setEnabled(true);
    limits_save->setEnabled(true);
    limits_pill->set("Not saved", "warn");
}

void GameplayPage::save_limits() {
    auto say = [this](const std::string& text) {
        limits_msg->setText(QString::fromStdString(text));
        limits_msg->show();
    };
    // In the card's order; a comma counts as the decimal point.
    Json values = Json::object();
    for (const auto& l : limits::LIMITS()) {
        const auto f = limit_fields.find(l.key);
        if (f == limit_fields.end()) continue;
        QString t = f->second->text().trimmed();
        t.replace(u',', u'.');
        values[l.key] = t.toStdString();
    }
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    const Json clean = limits::check(values, errors, warnings);
    if (!errors.empty()) {
        say("Not saved: " + join(errors, "; "));
        return;
    }
    if (!warnings.empty() && !services_.confirm_warn("Spawning & limits",
                                                     "These settings can make the game lag:\n\n• " +
                                                         join(warnings, "\n• ") + "\n\nSave anyway?",
                                                     "Save anyway"))
        return;

    // The file step: whatever stops it, nothing was handed to the engine.
    try {
        limits::save(*current_config(), clean);
    } catch (const std::exception& e) {
        say(std::string("Not saved: ") + e.what());
        return;
    }

    Future<std::vector<std::string>> applied = services_.call(ops::gameplay::apply_limits(clean));
    std::vector<std::string> changes;
    try {
        changes = services_.wait(applied, APPLY_WAIT_S);
    } catch (...) {
        const std::string why = error_message(std::current_exception());
        gui_log().error("Saved in config.json, but the running game has not taken it yet: %s", why);
        say(NOT_TAKEN + why);
        // The typed values and "Not saved" stay, so Save hands them over again. An apply that was
        // merely slow still answers: see late_apply.
        if (!applied.ready()) late_apply(applied, NOT_TAKEN + why);
        return;
    }
    gui_log().info("Spawning & limits saved%s", saved_text(changes));
    load_limits();
    if (!warnings.empty()) say("Saved. " + join(warnings, " "));
}

void GameplayPage::late_apply(Future<std::vector<std::string>> applied, const std::string& said) {
    // The answer is handed to the GUI thread through the application object and finds the page and
    // its services (through their Jobs object, which lives as long as they do) by QPointers read
    // there alone: either may be gone by then. Once the application itself is gone nobody is left
    // to tell.
    applied.on_ready_with([page = QPointer<GameplayPage>(this),
                           services = QPointer<QObject>(&services_.jobs()),
                           said](Future<std::vector<std::string>> f) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        const std::exception_ptr e = f.error();
        std::vector<std::string> changes;
        if (!e) changes = f.take();
        QMetaObject::invokeMethod(
            app,
            slot(nullptr, "limits late answer",
                 [page, services, said, e, changes] {
                     if (!page || !services) return;
                     if (e) {
                         const std::string failed = NOT_TAKEN + error_message(e);
                         gui_log().error("%s", failed);
                         page->limits_msg->setText(QString::fromStdString(failed));
                         page->limits_msg->show();
                         return;
                     }
                     gui_log().info("Spawning & limits saved%s", saved_text(changes));
                     // A card the streamer has edited since keeps the edit; a clean one shows what
                     // the game now holds.
                     if (!page->limits_dirty) {
                         page->load_limits();
                     } else if (page->limits_msg->text() == QString::fromStdString(said)) {
                         page->limits_msg->setText({});
                         page->limits_msg->hide();
                     }
                 }),
            Qt::QueuedConnection);
    });
}

}  // namespace ostrel::qtui::gameplay
