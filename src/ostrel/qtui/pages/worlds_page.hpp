#pragma once

// The worlds page: the world being played (name, picture, player, seed, age, folder), the pool's
// fresh worlds ready or being generated, how the last switch went, what Next World does when no
// fresh world is ready, and the pool's current problem. The main window keeps it hidden outside
// its tabs; whatever shows it calls refresh with the latest snapshot. GUI thread only.
//
//   WorldsHost host;  host.on_next_world = [&] { ... };
//   auto* page = new WorldsPage(services, std::move(host));
//   page->refresh(snapshot);

#include <QFrame>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ostrel/qtui/kit/widgets/page.hpp"
#include "ostrel/qtui/pages/refreshable.hpp"
#include "ostrel/util/json.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ostrel::qtui {

class WindowServices;

namespace widgets {
class Bar;
class Card;
class Pill;
class Thumb;
}  // namespace widgets

namespace pages {

// What the page reads from and asks of the main window. Unset readers give the defaults (no New
// World running, Next World off, no server properties, the real wall clock and local time zone);
// unset actions do nothing.
struct WorldsHost {
    std::function<bool()> resetting;
    // The New World progress text; its holder guards it, the page reads it once per refresh.
    std::function<std::string()> reset_status;
    std::function<bool(const Json& snap)> can_next_world;
    // The game-server folder's server.properties (read from disk at each call).
    std::function<std::map<std::string, std::string>()> props;
    // Wall-clock seconds since the epoch, and their local calendar time.
    std::function<double()> wall_now;
    std::function<std::tm(std::int64_t epoch_s)> local_time;

    std::function<void()> on_next_world;
    std::function<void()> on_new_world;
    std::function<void()> open_backups;
};

// One pool world: picture, name over progress bar over status line, and a status pill.
class PoolRow : public QFrame {
public:
    PoolRow();
    widgets::Thumb* const thumb;
    QLabel* const name;
    widgets::Bar* const bar;
    QLabel* const sub;
    widgets::Pill* const pill;
};

// The picture seed of a world without a recorded seed: the first eight bytes of the SHA-256 of its
// name, big-endian, cut to the low 60 bits (the same on every run).
std::int64_t name_seed(const std::string& name);

// "%b %d, %H:%M" of a calendar time with English month abbreviations ("Oct 05, 09:07").
QString made_text(const std::tm& t);

class WorldsPage : public widgets::Page, public Refreshable {
public:
    explicit WorldsPage(WindowServices& w, WorldsHost host = {});

    // A snapshot that is not ready, or that carries an error, changes nothing.
    void refresh(const Json& s) override;
    // At least `n` rows exist and exactly the first `n` show; rows are never destroyed.
    void _ensure_rows(std::size_t n);
    // The problems card: "WarnCard" with the error's text, else "Card" (re-styled only on a change).
    void _err(const std::string& err);

    QPushButton* backups_btn = nullptr;
    QPushButton* next_btn = nullptr;
    widgets::Thumb* thumb = nullptr;
    QLabel* cur_name = nullptr;
    QLabel* cur_detail = nullptr;
    QPushButton* reset_btn = nullptr;
    QLabel* target = nullptr;
    QVBoxLayout* rows_box = nullptr;
    std::vector<PoolRow*> pool_rows;
    QLabel* none_lbl = nullptr;
    widgets::Card* c_last = nullptr;
    QLabel* last_lbl = nullptr;
    widgets::Card* c_none = nullptr;
    QLabel* none_rule = nullptr;
    widgets::Card* c_err = nullptr;
    widgets::Pill* err_pill = nullptr;
    QLabel* err_lbl = nullptr;

    // How often the problems card was re-styled (tests).
    int err_restyles() const { return err_restyles_; }

private:
    WindowServices& w_;
    WorldsHost host_;
    int err_restyles_ = 0;
};

}  // namespace pages
}  // namespace ostrel::qtui
