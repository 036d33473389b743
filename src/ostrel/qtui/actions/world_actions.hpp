#pragma once

// The main window's two world actions. Next World moves the streamer into a world the pool has
// already made (seconds, on the loop, fire and forget). New World replaces the streaming world
// (minutes): checked on the loop, confirmed, the controller paused, then WorldReset runs on a
// "new-world" thread while the GUI thread looks at its outcome every 500 ms (`finish`).
//
//   actions::WorldActions worlds(window, services, host);
//   next_btn->setEnabled(worlds.can_next_world(snap));
//   worlds.on_next_world();           // the dashboard's and the worlds page's button
//   worlds.on_new_world();            // the worlds page's New World control
//
// GUI thread only, apart from ResetStatus, which the "new-world" thread writes.

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/qtui/kit/dialogs/ask.hpp"
#include "ostrel/util/future.hpp"
#include "ostrel/util/json.hpp"
#include "ostrel/world/reset_status.hpp"
#include "ostrel/world/world_reset.hpp"

class QWidget;

namespace ostrel {
class ServerObject;
namespace ops::worlds {
struct NewWorldOutcome;
struct PauseCell;
}
}  // namespace ostrel

namespace ostrel::qtui {
class WindowServices;
}

namespace ostrel::qtui::actions {

// The progress text and the question's text live below the window, shared with the Tk window.
using ResetStatus = world::ResetStatus;
using world::new_world_question;

// What the actions need of the main window beyond its services.
struct WorldHost {
    // The bridge's ready event is set and it has a controller (no start-up error).
    std::function<bool()> controller_ready;
    // The mode's server.properties (the server object's props; a file read).
    std::function<std::map<std::string, std::string>()> server_props;
    // The mode's server object, the reset's target.
    std::function<ServerObject&()> server;
    // Turns both Next World buttons off (the dashboard's and the worlds page's).
    std::function<void()> disable_next;
    // The window's New World state: `resetting` (GUI thread only) and its progress text.
    bool* resetting = nullptr;
    ResetStatus* reset_status = nullptr;
};

class WorldActions {
public:
    using Progress = world::WorldReset::Progress;
    // (pending jobs) -> (go ahead, back up first).
    using Confirm = std::function<std::pair<bool, bool>(int pending)>;
    // The question dialog (dialogs::ask's arguments); tests read what it was given.
    using Ask = std::function<dialogs::Answer(const QString& title, const QString& text,
                                              const std::vector<dialogs::Choice>& choices,
                                              const QString& tone, const QString& checkbox, bool checked)>;

    struct Options {
        // The bounded waits on the GUI thread, in seconds.
        double check_wait_s = 15.0;
        double pause_wait_s = 10.0;
        double after_wait_s = 10.0;
        // How often `finish` looks at the reset's outcome.
        int finish_every_ms = 500;
        // Runs the reset on the "new-world" thread (default: WorldReset over the mode's Paper server
        // with the configuration view).
        std::function<world::NewWorldResult(bool backup, const Progress& progress)> run_reset;
        // Changes the default reset before it runs (tests shorten its pauses).
        std::function<void(world::WorldReset&)> tune_reset;
        // Default dialogs::ask over the parent.
        Ask ask;
    };

    WorldActions(QWidget* parent, WindowServices& services, WorldHost host, Options options);
    WorldActions(QWidget* parent, WindowServices& services, WorldHost host)
        : WorldActions(parent, services, std::move(host), Options{}) {}
    ~WorldActions();
    WorldActions(const WorldActions&) = delete;
    WorldActions& operator=(const WorldActions&) = delete;

    // Whether Next World may be offered for the snapshot `s`; shows nothing.
    bool can_next_world(const Json& s) const;
    // Next World, after its checks and (when the pool asks for it) its confirmation. `choose` names
    // a prepared world; only a controller with its own switch uses it.
    void on_next_world(std::optional<std::string> choose = std::nullopt);
    // (why New World may not run now, or none; the gift jobs still waiting). Throws when the check
    // fails or gives no answer within 15 s.
    std::pair<std::optional<std::string>, int> new_world_precheck();
    // The question: (go ahead, back up first).
    std::pair<bool, bool> ask_new_world(int pending);
    // New World; `confirm` replaces the question when given.
    void on_new_world(Confirm confirm = {});

    // Looks at the reset's outcome; once it is complete, the wrap-up (tests call it by hand).
    void finish();
    // A reset thread has been started and its outcome not yet handled.
    bool reset_running() const { return outcome_ != nullptr; }

private:
    bool resetting() const { return host_.resetting && *host_.resetting; }
    void set_resetting(bool on) {
        if (host_.resetting) *host_.resetting = on;
    }
    void start_reset(bool backup);
    void schedule_finish();

    QPointer<QWidget> parent_;
    WindowServices& services_;
    WorldHost host_;
    Options options_;
    // The reset under way: its outcome (shared with the thread) and the pause value to restore.
    std::shared_ptr<ops::worlds::NewWorldOutcome> outcome_;
    bool was_paused_ = false;
    // The guard of the scheduled `finish` calls (they stop once this object is gone).
    std::unique_ptr<QObject> context_;
};

}  // namespace ostrel::qtui::actions
