#pragma once

// The connection, pause, server and clean-up jobs of the window's status pages. Each runs on the
// controller loop; the window posts most of them and learns their outcome from the snapshot and
// the log.
//
//   services.post(ops::connection::connect("streamer_1"));
//   services.jobs().run_bg<ops::connection::ServerStart>("start-server", ops::connection::start_server(), on_done, 200.0);

#include <string>

#include "ostrel/bridge/job.hpp"

namespace ostrel::ops::connection {

// "connection.set_username": the running configuration's TikTok name ("tiktok" "username"),
// republished for Backend::config(). A plain job: it runs after a failed start-up too.
jobs::Job<void> set_username(std::string name);

// "connection.connect": the TikTok source's connect for `name` (ignored by the source while a
// session is active or being made). Fails while there is no source.
jobs::Job<void> connect(std::string name);

// "connection.disconnect": the TikTok source stops receiving events; ends once its connection is
// gone. Nothing while there is no source.
jobs::Job<void> disconnect();

// "connection.toggle_pause": the controller's pause flips; the new state is decided when the job
// runs, so two jobs in a row flip it twice. `where` names the window whose button asked ("the
// window"); the log says "... by the window's Pause button" (or Resume).
jobs::Job<void> toggle_pause(std::string where);

// "connection.remove_mobs": every viewer mob and boss of every run leaves the game; logs
// "Removed %d viewer-spawned mob(s)" on "gui", or "Could not remove mobs: %s" at ERROR when the
// game does not answer, and gives that line. Other failures reach the caller.
jobs::Job<std::string> remove_mobs();

// What a press of Start server came to.
struct ServerStart {
    std::string text;      // the start's own text: what it began, or why it began nothing
    bool started = false;  // a server is starting (the server object's status says "starting")
    bool operator==(const ServerStart&) const = default;
};

// "connection.start_server": the mode's server object's start on the loop's worker pool (it can
// wait minutes for an old server to stop); its text is logged on "gui" here (WARNING for a start
// that cannot be made, else INFO; a taken port the server object has said itself), so it is not lost when
// the caller stopped waiting, and returned with whether a start began, so the window that was
// pressed can show a refusal.
jobs::Job<ServerStart> start_server();

}  // namespace ostrel::ops::connection
