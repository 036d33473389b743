#pragma once

// Whose is the game server of one server folder: the one answer that every start, stop, wait,
// kill, plugin refresh, close, connection and dashboard text of a Paper server, a mode's server or
// the world generator asks. No Asio here: window code includes this header.
//
// What a verdict guarantees:
// - OURS only for a live process that is the one this program started for the folder, or a Java
//   process whose working folder is the folder (the pid file's, the one that listens on the
//   folder's ports, or one started there by hand and still loading), and for the pid file's
//   process while it ends and its ports still answer. A port that answers is never proof on its own.
// - A pid file whose process cannot be shown to be the folder's server (gone, another program,
//   another folder, or a program or folder this user cannot read, a root process say) is stale:
//   it makes nothing ours, and the verdict says so (its caller notes it once and goes on).
// - OTHER: something answers on one of the folder's ports and is not ours. The verdict names the
//   port and, where the listener's working folder can be read, that folder. Such a server is
//   never played on, stopped, waited for, ended or reported as stopped or starting.
// - NONE: nothing of the folder runs and nothing answers on its ports.
//
// Every look reads /proc and probes the ports (about 0.3 s per closed port at worst): it blocks.
//
//   const auto v = ownership::look(server_ports::probe(dir, own_pid, pid_file, ports));
//   if (v.whose == ownership::Whose::OTHER) log.warning("%s", server_ports::taken_text(v, dir, *ports));

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::ownership {

enum class Whose { NONE, OURS, OTHER };

// "none", "ours", "other": the words the snapshot carries.
std::string_view word(Whose w);

struct Verdict {
    Whose whose = Whose::NONE;
    long pid = 0;                  // OURS: the server's process; OTHER: the listener's, 0 when unreadable
    int port = 0;                  // OTHER: the port that answers
    std::filesystem::path holder;  // OTHER: the listener's working folder, empty when unreadable
    bool stale_pid = false;        // the pid file names a process that is not the folder's server
    explicit operator bool() const { return whose == Whose::OURS; }
};

struct Probe {
    std::filesystem::path dir;  // the server folder
    long own_pid = 0;           // the live process this object started for it, 0 for none
    long file_pid = 0;          // what its pid file names, 0 for none
    std::vector<int> ports;     // the folder's ports (game, RCON); none: only processes count
};

Verdict look(const Probe& probe);

// The simulated game server (sim/MockPaperServer) inside this process stands for the Java server of
// whichever folder names `port`: it says so here while it listens there, and look() takes it for
// that folder's own. Nothing else registers.
void stand_in(int port, bool on);

// The process that listens on TCP `port` (any local address), 0 when there is none or it cannot
// be read (another user's).
long listener_of(int port);

// A Java process whose working folder is `dir`, 0 for none.
long java_working_in(const std::filesystem::path& dir);

// How the texts name a server folder: "Velmora's Survival server (server/)" for one of the
// program's own folders, else its full path.
std::string folder_name(const std::filesystem::path& dir);

}  // namespace ostrel::ownership
