#pragma once
// What the bridge, the window and the world tools hold of a mode's game server: one abstract
// object, so every mode's server (the plain Paper server and the mode servers derived from it)
// and a test double stand behind the same calls. No Asio here: window code includes this header.
//
// Every call blocks its caller (a start can wait minutes for an old server to stop; the waits
// poll twice a second) and the object holds no lock: callers keep it off the controller loop
// except where the bridge's set-up runs it there on purpose.

#include <map>
#include <string>

#include "ostrel/server/ownership.hpp"

namespace ostrel {

class ServerObject {
public:
    virtual ~ServerObject() = default;

    // True while the folder's own server is up (whose() says OURS); a server of another program on
    // the folder's ports is not running for it.
    virtual bool running() = 0;
    // Whose server runs for this folder (ownership.hpp). The default: running() is taken as ours.
    virtual ownership::Verdict whose() {
        ownership::Verdict v;
        if (running()) v.whose = ownership::Whose::OURS;
        return v;
    }
    // whose() as last seen, without blocking: for what only shows it (the state poll, the window),
    // never for acting on a server. The default: whose().
    virtual ownership::Verdict kept_whose() { return whose(); }
    // The streamer's words for an OTHER verdict of whose(): which port, by what, what to do.
    virtual std::string other_text(const ownership::Verdict&) const { return {}; }
    // The owner check of a connection to the server on `port` (server_ports::client): the
    // streamer's words when what answers there is not this folder's server, empty when it may be
    // talked to.
    virtual std::string not_ours(int /*port*/) {
        const ownership::Verdict v = whose();
        return v.whose == ownership::Whose::OTHER ? other_text(v) : std::string();
    }
    // The owner check before each command on a connection not_ours let open: the peer of an open
    // TCP connection cannot change (a holder that takes the port afterwards gets new connections
    // only, and the server's end closes this one, which the client sees before it sends), so
    // nothing is looked at again on the calling thread; the last verdict is asked (kept_whose), in
    // case a look since has found another program there. The default: not_ours.
    virtual std::string still_ours(int port) { return not_ours(port); }
    // Where this is the server config.json names (the streamer's own, config::named_server): the
    // words every front shows for it (server_ports::named_text). Such a server is played on and
    // never started, stopped, waited for or changed. Empty for any other.
    virtual std::string named() const { return {}; }
    // The folder's server.properties, empty when there is none.
    virtual std::map<std::string, std::string> props() const = 0;
    // The outcome of the last start: "not running", "already running", "missing", "taken"
    // (another program's server holds a port of the folder), "starting", "stuck".
    virtual std::string status() const = 0;
    // Starts the server unless it runs or cannot start; the text is for the log.
    virtual std::string start() = 0;
    // Asks the server to stop and waits until it is gone; true when it is gone. Only the folder's
    // own server is stopped and waited for: another program's on its ports is left at once.
    virtual bool stop_and_wait(double limit_s = 120.0) = 0;
    // Waits until the server is gone without asking it to stop; true when it is gone.
    virtual bool wait_stopped(double limit_s = 90.0) = 0;
    // Types "stop" into the console of a server this process started and that still runs (the
    // shut-down's way when RCON does not answer); write errors are ignored. A server without a
    // console of this process (an outside game, a server an earlier run started) does nothing.
    virtual void stop_via_stdin() {}
    // The last line of the server's log when its process ended during the last start (before the
    // game answered), empty otherwise; kept until the next start. Looks at the process once.
    virtual std::string start_failure() { return {}; }
    // The streamer's words when that end came at once, before any line of a Paper server's start
    // (server_proc::ended_at_once_text: the jar may be no server); empty otherwise. Kept as
    // start_failure is.
    virtual std::string ended_at_once() { return {}; }
    // Why the last start launched nothing when something it needs is missing (the jar, the EULA,
    // Java 21), in the words start() returned; empty otherwise. Kept until the next start.
    virtual std::string start_refusal() { return {}; }
    // The exit status ("exit status 137") when the server this run started ended after its start
    // without this program ending it, empty otherwise; kept until the next start.
    virtual std::string unexpected_end() { return {}; }
    // A server process this object launched still runs: a server this run started, which is this
    // run's to ask about at the close whatever the run's options said.
    virtual bool started_here() { return false; }
    // The game answered: the start is over, a later end is no failed start.
    virtual void reached() {}
    // This program is about to end the server (a "stop" over RCON, its console, a kill): that end
    // is neither a failed start nor an unexpected end.
    virtual void expect_end() {}
};

}  // namespace ostrel
