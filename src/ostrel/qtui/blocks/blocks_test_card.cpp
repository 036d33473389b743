// The Blocks page's "Test without TikTok" card: simulated chat votes that start a test round, the
// countdown's pause, the end of the test round and one test deletion. Every action is an op run as
// a keyed background job; the window never waits for the controller, and a late answer is dropped.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/snap_view.hpp"
#include "ostrel/ops/blocks.hpp"
#include "ostrel/qtui/blocks/blocks_page.hpp"
#include "ostrel/qtui/blocks/round_text.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/base/qs.hpp"
#include "ostrel/qtui/kit/widgets/card.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/pill.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/json_access.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::qtui::blocks {

using widgets::button;
using widgets::Card;
using widgets::hbox;
using widgets::label;
using widgets::set_text;

namespace {

// Builds the card and turns its buttons into controller jobs whose answers share one message
// label. Votes, pause, end and start go through `_test_call`, which checks the controller's mode,
// starts the job and words the errors. The deletion takes a longer path: input, running job,
// readiness and the user's consent are checked in turn before `start_test_delete` runs it under
// its own key. The try-out field starts no job and goes straight to `_try`. Callbacks reach the
// label through a QPointer, so an answer that comes after the page is gone touches nothing.
constexpr double DELETE_TIMEOUT_S = 150.0;

// ": <reasons>" of the countdown's pause in the snapshot `snap`, as the dashboard's footer names
// them; empty when it names none.
std::string paused_by(const std::shared_ptr<const Json>& snap) {
    // A copy, since the reasons are edited below and the snapshot is shared and read-only. Without
    // a snapshot it is null, and the result is empty.
    Json b = snap ? json_member(*snap, "blocks") : Json();
    if (!b.is_object()) return {};
    // A simulated vote starts a test round unless TikTok is connected, so after one "TikTok not
    // connected" no longer holds, though the snapshot taken before the vote may still name it.
    if (Json& reasons = b["reasons"]; reasons.is_array())
        reasons.erase(std::remove(reasons.begin(), reasons.end(), Json("TikTok not connected")),
                      reasons.end());
    const std::string reasons = pause_reasons(b);
    return reasons.empty() ? std::string() : ": " + reasons;
}

}  // namespace

// True in the two modes whose controller can run these ops. Both this card and the narrator
// preview ask it before they start a job; without a controller it is false.
bool BlocksPage::_bd_app() const {
    const std::optional<ControllerInfo> c = services.controller_info();
    return c && (c->mode == "blocks" || c->mode == "replace");
}

void BlocksPage::_test_card(const Json&) {
    auto* c = new Card(24, 12);
    // `refresh` updates this pill from the snapshots, so "Off" stands only until the first one
    // with block data.
    test_pill = new widgets::Pill("Off", "muted");
    QHBoxLayout* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Test without TikTok", "cardTitle"), 1);
    head->addWidget(test_pill);
    c->lay->addLayout(head);
    test_intro = label(
        "Simulate Chat Vote starts a test round by itself: the real countdown, without TikTok. End "
        "Test Round stops it; connecting to TikTok ends it too.",
        "muted", true);
    c->lay->addWidget(test_intro);

    QHBoxLayout* try_row = hbox(nullptr, {}, 12);
    try_row->addWidget(label("Try a chat message", "name"));
    try_edit = new QLineEdit;
    try_edit->setPlaceholderText("type what a viewer would write");
    // Runs on each change of the text, so the answer follows the typing; `save` calls `_try` too
    // once the names have changed.
    connect(try_edit, &QLineEdit::textChanged, this, [this](const QString& t) { _try(t); });
    try_row->addWidget(try_edit, 1);
    try_lbl = label("", "muted");
    try_row->addWidget(try_lbl, 1);
    c->lay->addLayout(try_row);

    QHBoxLayout* block_row = hbox(nullptr, {}, 8);
    block_row->addWidget(label("Block", "name"));
    // Read by the vote and the deletion, and by the narrator preview in the other card.
    test_block = new QLineEdit;
    test_block->setPlaceholderText("e.g. Stone, Grass Block, Diamond Ore");
    test_block->setFixedWidth(220);
    block_row->addWidget(test_block);
    block_row->addWidget(label("Votes", "name"));
    test_n = new QLineEdit("1");
    test_n->setFixedWidth(52);
    // Allows up to three digits and also an empty field, so that the number can be cleared while
    // typing. The real limits are applied in `_test_vote`.
    test_n->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,3}"), test_n));
    block_row->addWidget(test_n);
    auto* vote = button("Simulate Chat Vote", "primary", "small");
    connect(vote, &QPushButton::clicked, this, [this] { _test_vote(); });
    block_row->addWidget(vote);
    // Kept as a member because `start_test_delete` disables it while the deletion runs.
    test_del_btn = button("Test Delete Block Now", "secondary", "small");
    test_del_btn->setToolTip("Really deletes that block type from the area around you (it is not undone)");
    connect(test_del_btn, &QPushButton::clicked, this, [this] { _test_delete(); });
    block_row->addWidget(test_del_btn);
    block_row->addStretch(1);
    c->lay->addLayout(block_row);

    // Between the two rows of buttons, so an answer shows next to whichever was pressed; two
    // lines are kept for it, so a longer answer moves nothing.
    test_msg = label("", "small", true);
    test_msg->setTextFormat(Qt::PlainText);  // the controller's answers and the typed block name
    test_msg->setMinimumHeight(2 * test_msg->fontMetrics().lineSpacing());
    test_msg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c->lay->addWidget(test_msg);

    QHBoxLayout* buttons = hbox(nullptr, {}, 8);
    auto* pause = button("Pause / Resume Test", "secondary", "small");
    connect(pause, &QPushButton::clicked, this, [this] { _test_pause(); });
    buttons->addWidget(pause);
    auto* end = button("End Test Round", "secondary", "small");
    connect(end, &QPushButton::clicked, this, [this] { _test_end(); });
    buttons->addWidget(end);
    buttons->addStretch(1);
    c->lay->addLayout(buttons);
    add(c);
}

// Runs `job` under `key` and hands its result to `done`. Errors are worded here, so `done` sees
// successful results only and may be empty when nothing needs to be shown.
template <class R>
void BlocksPage::_test_call(jobs::Job<R> job, std::function<void(const ostrel::detail::stored_t<R>&)> done,
                            const std::string& key, double timeout) {
    if (!_bd_app()) {
        set_text(test_msg, qs(engine_absent_text(services.snapshot())));
        return;
    }
    // The callback keeps this pointer and not the page, as the page can be destroyed before the
    // answer comes.
    QPointer<QLabel> msg_lbl = test_msg;
    const bool started = services.jobs().run_bg<R>(
        key, std::move(job),
        [msg_lbl, done](JobResult<R> r, std::exception_ptr e) {
            if (!msg_lbl) return;
            if (e) {
                set_text(msg_lbl, qs("No answer (" + error_message(e) + ")."));
                return;
            }
            // `done` is called only while the label exists, which is what lets a callback that
            // captures the page use it.
            if (done && r) done(*r);
        },
        timeout);
    // False means that no job was begun, so `done` will not run for this click.
    if (!started) set_text(test_msg, QString::fromUtf8("Still busy with the last test click\u2026"));
}

// The template's body is in this source file, so each result type used from another one has to be
// instantiated here. A job without a result hands `std::monostate` to `done`.
template void BlocksPage::_test_call<bool>(jobs::Job<bool>, std::function<void(const bool&)>, const std::string&,
                                           double);
template void BlocksPage::_test_call<void>(jobs::Job<void>, std::function<void(const std::monostate&)>,
                                           const std::string&, double);
template void BlocksPage::_test_call<ops::blocks::SimulatedVotes>(
    jobs::Job<ops::blocks::SimulatedVotes>, std::function<void(const ops::blocks::SimulatedVotes&)>,
    const std::string&, double);

void BlocksPage::_test_vote() {
    const std::string typed = test_n->text().toStdString();
    long long n = 1;
    if (!typed.empty()) {
        try {
            // Throws when the text is no number or too large; such input counts as one vote.
            n = std::stoll(typed);
        } catch (const std::exception&) {
            n = 1;
        }
    }
    // Brings the number into 1 to 500: a typed 0 becomes 1 and 999 becomes 500. An empty field
    // keeps the 1 from above.
    n = std::max(1LL, std::min(500LL, n));
    // Stripping only decides whether the field is empty; the text itself is sent as typed.
    const std::string block = test_block->text().toStdString();
    if (py_strip(block).empty()) {
        set_text(test_msg, "Type a block name to vote for first.");
        return;
    }
    QPointer<QLabel> msg_lbl = test_msg;
    // `block` is captured by value, because the field may hold another name by the time the answer
    // comes.
    _test_call<ops::blocks::SimulatedVotes>(
        ops::blocks::simulate_votes(block, n), [this, msg_lbl, block](const ops::blocks::SimulatedVotes& r) {
            if (!msg_lbl) return;  // the page (its parent) is gone too
            const auto& [name, counted] = r;
            // The order matters: no name means that the text matched no votable block. With a name
            // but a count of 0, the offline server is named first, and only with the server online
            // is the pause given as the cause, with its reasons.
            if (!name)
                set_text(msg_lbl, qs(not_votable_text(block)));
            else if (counted == 0 && !SnapView(services.snapshot()).truthy("mc/online"))
                set_text(msg_lbl, qs(*name + ": not counted: the Minecraft server is offline, and a test round "
                                             "needs the server."));
            else if (counted == 0)
                set_text(msg_lbl, qs(*name + ": not counted, the countdown is paused" +
                                     paused_by(services.snapshot()) + "."));
            else
                set_text(msg_lbl, qs(std::to_string(counted) + " vote(s) for " + *name + " counted."));
        });
}

std::string BlocksPage::not_votable_text(const std::string& block) const {
    return "'" + block + "' is not a block name viewers could vote for.";
}

void BlocksPage::_test_pause() {
    QPointer<QLabel> msg_lbl = test_msg;
    // The answer is the state after the switch: true means that the user's pause now holds.
    // Lifting it does not ensure that the countdown runs, as other reasons may still hold it.
    _test_call<bool>(ops::blocks::toggle_test_timer(), [msg_lbl](const bool& paused) {
        if (msg_lbl)
            set_text(msg_lbl, paused ? "Countdown paused: votes don't count and nothing is deleted until you resume it."
                                     : "Your pause is lifted: the countdown goes on unless something else holds it.");
    });
}

void BlocksPage::_test_end() {
    QPointer<QLabel> msg_lbl = test_msg;
    _test_call<void>(ops::blocks::end_test(), [this, msg_lbl](const std::monostate&) {
        // Guards the use of `this` below as well: the snapshot is read through the page when the
        // answer comes, so the text fits the connection at that moment.
        if (!msg_lbl) return;  // the page (its parent) is gone too
        // The normal countdown runs while TikTok is connected and waits for it otherwise.
        const bool live = SnapView(services.snapshot()).text("tiktok/state") == "CONNECTED";
        set_text(msg_lbl, live ? "Test ended: votes cleared, countdown back to normal."
                               : "Test ended: votes cleared, countdown back to normal (it waits for TikTok).");
    });
}

void BlocksPage::_test_start() {
    QPointer<QLabel> msg_lbl = test_msg;
    _test_call<void>(ops::blocks::start_test(), [msg_lbl](const std::monostate&) {
        if (msg_lbl)
            set_text(msg_lbl, "Test round running. Add simulated votes; the winner is deleted at 0.");
    });
}

// Everything that can refuse the deletion is checked before the user is asked, the cheap tests
// first. Each early refusal leaves its reason in the message label.
void BlocksPage::_test_delete() {
    const std::string text = py_strip(test_block->text().toStdString());
    if (text.empty()) {
        set_text(test_msg, "Type a block name first.");
        return;
    }
    // Must name the same key as the job in `start_test_delete`, or a running deletion would not be
    // noticed here.
    if (services.jobs().job_running("bd-delete")) {
        set_text(test_msg, QString::fromUtf8("A test deletion is still running\u2026"));
        return;
    }
    // What the deletion needs is checked before the warning: no "Really delete?" for a deletion
    // that cannot run.
    if (!test_delete_ready()) return;
    if (!services.confirm_warn(
            "Test Delete Block Now",
            "Really delete every '" + text +
                "' block in the area around you now? This changes your Minecraft world and is "
                "not undone.",
            "Delete"))
        return;
    // Asked again because the dialog can stand open for a while, and the controller may have
    // stopped or changed its mode meanwhile.
    if (!_bd_app()) return;
    start_test_delete(text, "Deleting " + text + "\u2026", DELETE_TIMEOUT_S);
}

// Writes the reason to the message label when it returns false, so the caller can simply return.
bool BlocksPage::test_delete_ready() {
    if (!_bd_app()) {
        set_text(test_msg, qs(engine_absent_text(services.snapshot())));
        return false;
    }
    const SnapView snap(services.snapshot());
    // The server alone is not enough: the deletion works on the area around the player, so a
    // player name is needed too.
    if (!snap.truthy("mc/online") || snap.text("mc/player").empty()) {
        set_text(test_msg, "The Minecraft server and your player must be online.");
        return false;
    }
    return true;
}

// Does no checks of its own, so the caller has to make sure that the deletion can run and that no
// other one is running.
void BlocksPage::start_test_delete(const std::string& text, const std::string& running, double timeout) {
    set_text(test_msg, qs(running));
    // Disabled before the job starts; the job's callback is what enables it again.
    test_del_btn->setEnabled(false);
    QPointer<QLabel> msg_lbl = test_msg;
    QPointer<QPushButton> btn = test_del_btn;
    services.jobs().run_bg<std::string>(
        "bd-delete", ops::blocks::delete_now(text),
        [msg_lbl, btn](JobResult<std::string> r, std::exception_ptr e) {
            // Comes before the label check and the error test, so the button is usable again
            // however the job ended.
            if (btn) btn->setEnabled(true);
            if (!msg_lbl) return;
            if (e)
                set_text(msg_lbl, qs("No answer from the server (" + error_message(e) + ")."));
            else if (r)
                set_text(msg_lbl, qs(*r));
        },
        timeout);
}

}  // namespace ostrel::qtui::blocks
