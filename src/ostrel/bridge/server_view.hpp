#pragma once

// The folder's game server as the snapshot's "mc" section tells it, read the same way by both
// windows: the one field "server" ({"state", "text", "port"}) that the engine fills from its ownership look.
// No Qt.
//
//   const ServerView v = server_view(snap["mc"]);
//   if (v.state == "other") show(v.text);   // which port, by what, what to do

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ostrel/util/json.hpp"

namespace ostrel {

struct ServerView {
    // "ours" (the folder's own server runs), "starting" (this run started it; no answer yet),
    // "refused" (it refuses the RCON password), "other" (another program's server holds a port of
    // the folder), "named" (the streamer's own server, named in config.json: played on, never
    // started, stopped or asked about at the close) or "none" (nothing of the folder runs).
    std::string state = "none";
    std::string text;  // the streamer's words for "refused", "other" and "named"
    int port = 0;      // "other": the port that is taken
    // "none": the exit status when the server this run started ended after its start without the
    // program ending it (mc's "ended"); empty otherwise.
    std::string ended;
    // "none": why the last start launched nothing (mc's "start_refused": Java 21, the jar, the
    // EULA missing); empty otherwise.
    std::string refused;
    // "none": the words for a last start that ended at once, before any line of a Paper server's
    // start (mc's "at_once": the jar may be no server); they take the place of its raw last line.
    std::string at_once;
    // The server config.json names ("named", or "refused" by it): never the folder's own.
    bool named = false;
    // A server of the folder's own is up (ours, starting or refusing the password).
    bool ours() const { return !named && (state == "ours" || state == "starting" || state == "refused"); }
};

// A section without the field (a snapshot made by hand) reads "server_running" as "starting".
inline ServerView server_view(const Json& mc) {
    ServerView v;
    if (!mc.is_object()) return v;
    if (auto e = mc.find("ended"); e != mc.end() && e->is_string()) v.ended = e->get<std::string>();
    if (auto a = mc.find("at_once"); a != mc.end() && a->is_string()) v.at_once = a->get<std::string>();
    if (auto r = mc.find("start_refused"); r != mc.end() && r->is_string()) v.refused = r->get<std::string>();
    if (auto it = mc.find("server"); it != mc.end() && it->is_object()) {
        if (auto st = it->find("state"); st != it->end() && st->is_string()) v.state = st->get<std::string>();
        if (auto tx = it->find("text"); tx != it->end() && tx->is_string()) v.text = tx->get<std::string>();
        if (auto p = it->find("port"); p != it->end() && p->is_number_integer()) v.port = p->get<int>();
        if (auto n = it->find("named"); n != it->end() && n->is_boolean()) v.named = n->get<bool>();
        return v;
    }
    if (auto r = mc.find("server_running"); r != mc.end() && r->is_boolean() && r->get<bool>()) v.state = "starting";
    return v;
}

// What happened to a server that ended unexpectedly, from its exit status: 137 (128 + SIGKILL) is a
// kill (from outside, often the system short of memory), which "ended" would hide.
inline bool ended_killed(const ServerView& v) { return v.ended == "exit status 137"; }
// 0 is a server that stopped as asked, by someone other than this program: a "stop" typed into it,
// or another Velmora program (a restore-world or a New World beside this window) that stopped it.
inline bool ended_stopped(const ServerView& v) { return v.ended == "exit status 0"; }
// The code of an end that was neither a kill nor a stop ("exit status 1" -> "1"), in words: the
// streamer reads no system text.
inline std::string ended_code(const ServerView& v) {
    constexpr std::string_view raw = "exit status ";
    return v.ended.starts_with(raw) ? v.ended.substr(raw.size()) : v.ended;
}
// The row's words: "Ended unexpectedly (error code 1)", "Killed from outside", "Stopped from
// outside".
inline std::string ended_text(const ServerView& v) {
    if (ended_killed(v)) return "Killed from outside";
    if (ended_stopped(v)) return "Stopped from outside";
    return "Ended unexpectedly (error code " + ended_code(v) + ")";
}
// The same for a sentence of the dashboard's line. A kill is most often the system short of memory.
inline std::string ended_sentence(const ServerView& v, std::string_view server_name = "Minecraft server") {
    return "The " + std::string(server_name) +
           (ended_killed(v)    ? " was killed from outside this window (often too little memory)"
            : ended_stopped(v) ? " was stopped from outside this window"
                               : " ended unexpectedly (error code " + ended_code(v) + ")") +
           ". Click Start server to start it again.";
}

// Whether a window's close asks "Also stop the Minecraft server?": only where the program has a
// server of its own to stop. Never for the outside games (no Minecraft server); while a start-up
// that starts the server still runs, yes (it may be bringing one up); after it, when the folder's
// own server is up (`ours`: not for another program's server) and the run was to start it; and
// whenever a process this run launched still runs (`started_here`), whatever holds the folder's
// ports: it is this run's own by its pid and start time, and is stopped the way it was started.
// An earlier run's server that a --no-server run only plays on is not this run's to stop.
inline bool close_asks_server_stop(std::string_view mode, bool starts_server, bool started_up, bool ours,
                                   bool started_here = false) {
    if (mode == "horror" || mode == "playrooms") return false;
    if (starts_server && !started_up) return true;
    return started_here || (ours && starts_server);
}

}  // namespace ostrel
