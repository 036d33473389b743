/*
 * Runs a simulated RCON server on the loopback address: one thread accepts connections and gives
 * each its own thread, which reads packets, checks the login, applies whatever fault is armed,
 * runs the command and sends the reply. Commands go to fixed replies first, then to the longest
 * matching route, whose handler works on the shared world. `mu_` guards the server's own state and
 * the world has a second lock; the code here takes them one after the other, never nested.
 * Blocking calls (poll, recv, send, join of a live thread) run without `mu_`, so tests can arm
 * faults or stop the server meanwhile. World, routes and command record outlive a stop and a new
 * start.
 */
#include "ostrel/sim/mock_server.hpp"

#include "ostrel/server/ownership.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "ostrel/server/rcon_packet.hpp"
#include "ostrel/sim/mock_admin.hpp"
#include "ostrel/sim/mock_game.hpp"
#include "ostrel/sim/mock_mobs.hpp"
#include "ostrel/sim/mock_replace.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel {

namespace {

const log::Logger logger("mock_server");

// Wire limits as the game server applies them to what it receives.
constexpr std::int32_t MIN_LENGTH = 10;
// A packet's length counts the id (4 bytes), the type (4), the body and two closing bytes: 10 is
// an empty body, and 1456 leaves 1446 bytes of command text.
constexpr std::int32_t MAX_INCOMING_LENGTH = 1456;
constexpr std::int32_t OVERSIZED_LENGTH = 1'000'001;
constexpr std::int32_t TYPE_RESPONSE = 0;
// The answer to a login carries this same type; only the direction tells the two apart.
constexpr std::int32_t TYPE_COMMAND = 2;
constexpr std::int32_t TYPE_AUTH = 3;

// Takes the error number as an argument because callers close descriptors first, and close may
// overwrite errno.
[[noreturn]] void throw_errno(int err, const char* what) {
    throw std::system_error(err, std::generic_category(), what);
}

// Draws 128 random bits. A failed draw throws, and start_impl then closes the descriptors it has
// opened.
std::string random_password() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("Could not draw a random RCON password");
    return hex_lower(bytes, sizeof bytes);
}

// With two of 20 players on: "There are 2 of a max of 20 players online: A, B". With nobody on,
// the text ends right after "online: ".
std::string list_reply(const MockWorldState& w) {
    std::string names;
    for (const auto& p : w.players) {
        if (!names.empty()) names += ", ";
        names += p.name;
    }
    return "There are " + std::to_string(w.players.size()) + " of a max of " + std::to_string(w.max_players) +
           " players online: " + names;
}

}  // namespace

// --- world -------------------------------------------------------------------------------------

void MockWorldState::kill_player(MockPlayer& player) {
    // The player stays in `players` with no health; respawn_due brings them back later. A negative
    // respawn_after_commands leaves them dead, since respawn_due skips negative counts.
    player.health = 0.0;
    player.respawn_in = respawn_after_commands;
}

// dispatch calls this just before a handler runs, so the killing command itself does not count,
// nor do commands answered by a fixed reply or by no handler.
void MockWorldState::respawn_due() {
    for (MockPlayer& p : players) {
        // The test comes before the decrement: a count of 3 is seen as 3, 2 and 1 by three
        // commands, which find the player dead, and the fourth sees 0 and respawns them. A
        // negative count stops at the first test and is not lowered further.
        if (p.respawn_in < 0 || p.respawn_in-- > 0) continue;
        p.respawn_in = -1;
        p.health = 20.0;
        // surface_y is the first air layer over the stone, so the player stands on the ground.
        p.pos = MockVec3{0.5, static_cast<double>(surface_y), 0.5};
        p.dimension = "minecraft:overworld";
        p.on_ground = true;
        // An unset rule reads as "true", so the inventory is cleared only where keepInventory was
        // explicitly set to "false" for the overworld.
        const auto rules = gamerules.find("minecraft:overworld");
        if (rules != gamerules.end()) {
            const auto keep = rules->second.find("keepInventory");
            if (keep != rules->second.end() && keep->second == "false") p.inventory.clear();
        }
    }
}

// The reference points into the `players` vector, so adding or removing a player can invalidate
// it.
MockPlayer& MockWorldState::add_player(const std::string& name) {
    if (MockPlayer* p = find_player(name)) return *p;
    MockPlayer& p = players.emplace_back();
    p.name = name;
    return p;
}

bool MockWorldState::remove_player(std::string_view name) {
    const auto it =
        std::find_if(players.begin(), players.end(), [&](const MockPlayer& p) { return p.name == name; });
    if (it == players.end()) return false;
    // Erasing keeps the others in join order, which "list" prints, but moves them: pointers to
    // later players no longer hold.
    players.erase(it);
    return true;
}

MockPlayer* MockWorldState::find_player(std::string_view name) {
    for (auto& p : players)
        if (p.name == name) return &p;
    return nullptr;
}

MockEntity& MockWorldState::add_entity(std::string type, MockVec3 pos, std::set<std::string> tags,
                                       std::string dimension) {
    MockEntity e;
    // Ids only count up, so the id of a removed entity is not given out again.
    e.id = next_entity_id++;
    e.type = std::move(type);
    e.pos = pos;
    e.tags = std::move(tags);
    e.dimension = std::move(dimension);
    entities.push_back(std::move(e));
    return entities.back();
}

MockEntity* MockWorldState::find_entity(long id) {
    for (auto& e : entities)
        if (e.id == id) return &e;
    return nullptr;
}

// The pointers refer into `entities` and hold only until that vector grows or shrinks; collect ids
// instead if the loop over them adds or removes entities.
std::vector<MockEntity*> MockWorldState::entities_with_tag(std::string_view tag) {
    std::vector<MockEntity*> out;
    for (auto& e : entities)
        if (e.tags.count(std::string(tag))) out.push_back(&e);
    return out;
}

void MockWorld::add_player(const std::string& name) {
    std::lock_guard lk(mu_);
    state_.add_player(name);
}

bool MockWorld::remove_player(std::string_view name) {
    std::lock_guard lk(mu_);
    return state_.remove_player(name);
}

// Returns a copy, so the caller can read it after the lock is released; changes to it do not reach
// the world.
std::optional<MockPlayer> MockWorld::player(std::string_view name) const {
    std::lock_guard lk(mu_);
    for (const auto& p : state_.players)
        if (p.name == name) return p;
    return std::nullopt;
}

std::vector<MockPlayer> MockWorld::players() const {
    std::lock_guard lk(mu_);
    return state_.players;
}

std::vector<MockEntity> MockWorld::entities() const {
    std::lock_guard lk(mu_);
    return state_.entities;
}

// --- server ------------------------------------------------------------------------------------

struct MockPaperServer::Conn {
    int fd = -1;        // closed by its own thread, under mu_, when it ends
    bool done = false;  // under mu_
    // Joined by reap_finished_locked or stop. The thread holds its own shared_ptr to this record,
    // so the record outlives its removal from `conns_`.
    std::thread thread;
};

MockPaperServer::MockPaperServer() { install_builtin_handlers(); }

// The threads use `this`, so they must have ended before the members are destroyed.
MockPaperServer::~MockPaperServer() { stop(); }

// A later family that registers the same key replaces the earlier handler, so the order of these
// calls decides who answers.
void MockPaperServer::install_builtin_handlers() {
    on_command("list", [](const std::string& cmd, MockWorldState& w) {
        // Only the bare word is accepted. "list x" gets the error with the cursor at 5, the first
        // character after "list ".
        if (cmd == "list") return list_reply(w);
        return command_error_reply("Incorrect argument for command", cmd, 5);
    });
    mock_game::install_game_handlers(*this);
    mock_mobs::install_mob_handlers(*this);
    mock_admin::install_admin_handlers(*this);
    mock_replace::install_replace_handlers(*this);
}

MockPaperServer& MockPaperServer::start() { return start_impl(0, std::nullopt); }

MockPaperServer& MockPaperServer::start_on(int port, const std::string& password) {
    return start_impl(port, password);
}

MockPaperServer& MockPaperServer::start_impl(int port, std::optional<std::string> chosen_password) {
    // Held to the end, so the accept thread, which begins by taking `mu_`, cannot read the
    // descriptors before they are stored.
    std::lock_guard lk(mu_);
    if (running_) return *this;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno(errno, "socket");
    if (port != 0) {
        // A fixed port is taken again right after the last owner ended.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof addr;
    // With port 0 the system picks a free port at bind; getsockname then writes the real one back
    // into `addr`, from where port_ is taken.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int err = errno;
        ::close(fd);
        throw_errno(err, "listen");
    }
    // The pipe lets stop() wake the accept thread, which otherwise sleeps in poll without a
    // time-out.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(fd);
        throw_errno(err, "pipe");
    }
    // No member has been touched yet: a failure up to here leaves the server stopped, as long as
    // these three descriptors are closed.
    std::string password;
    try {
        password = chosen_password ? *chosen_password : random_password();
    } catch (...) {
        ::close(fd);
        ::close(wake[0]);
        ::close(wake[1]);
        throw;
    }

    listen_fd_ = fd;
    wake_fds_[0] = wake[0];
    wake_fds_[1] = wake[1];
    port_ = ntohs(addr.sin_port);
    if (stands_in_) ownership::stand_in(port_, true);
    password_ = std::move(password);
    online_ = true;
    // Starting clears these faults, so they have to be armed after start(). The prefixes for a
    // held reply and for closing after a reply are not reset here.
    drop_next_ = false;
    lose_ = {};
    oversized_next_ = false;
    split_next_ = 1;
    running_ = true;
    accept_thread_ =
        std::thread([this] { run_guarded_thread(logger, "mock-rcon", [this] { accept_loop(); }); });
    logger.debug("Simulated server listening on 127.0.0.1:%d", port_);
    return *this;
}

// Works before a start, which then skips the registration, and during a run, where it withdraws
// it. Nothing here turns it back on.
MockPaperServer& MockPaperServer::as_other_program() {
    std::lock_guard lk(mu_);
    if (stands_in_ && running_) ownership::stand_in(port_, false);
    stands_in_ = false;
    return *this;
}

// Shuts down in two stages: first the acceptor, so that the list of connections can no longer
// grow, then the connections themselves.
void MockPaperServer::stop() {
    std::unique_lock lk(mu_);
    if (!running_) return;
    // Cleared first: a second stop() returns at once, and a held reply sees it in its wait and
    // goes on.
    running_ = false;
    if (stands_in_) ownership::stand_in(port_, false);
    hold_cv_.notify_all();
    const char byte = 'x';
    [[maybe_unused]] const ssize_t w = ::write(wake_fds_[1], &byte, 1);
    // Moved out so that the join can happen unlocked. accept_loop takes `mu_` for each new
    // connection, and joining it under the lock could wait forever.
    std::thread acceptor = std::move(accept_thread_);
    lk.unlock();
    acceptor.join();  // no new connection after this

    lk.lock();
    // The shutdown ends a blocked recv or send, so each connection thread leaves its loop. A
    // finished one has already closed its descriptor.
    for (const auto& c : conns_)
        if (!c->done) ::shutdown(c->fd, SHUT_RDWR);
    std::list<std::shared_ptr<Conn>> conns = std::move(conns_);
    conns_.clear();
    ::close(listen_fd_);
    ::close(wake_fds_[0]);
    ::close(wake_fds_[1]);
    listen_fd_ = wake_fds_[0] = wake_fds_[1] = -1;
    lk.unlock();
    // Done without the lock, since each thread needs `mu_` to close its descriptor and set `done`.
    for (const auto& c : conns)
        if (c->thread.joinable()) c->thread.join();
}

bool MockPaperServer::running() const {
    std::lock_guard lk(mu_);
    return running_;
}

int MockPaperServer::port() const {
    std::lock_guard lk(mu_);
    return port_;
}

std::string MockPaperServer::password() const {
    std::lock_guard lk(mu_);
    return password_;
}

// The caller holds `mu_`. It runs when a new connection arrives, so finished ones stay listed
// until then or until stop().
void MockPaperServer::reap_finished_locked() {
    for (auto it = conns_.begin(); it != conns_.end();) {
        if ((*it)->done) {
            // The thread set `done` as its last step under mu_; it only has to return.
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = conns_.erase(it);
        } else {
            ++it;
        }
    }
}

// Works on copies of the descriptors; they stay valid because stop() closes them only after
// joining this thread.
void MockPaperServer::accept_loop() {
    int listen_fd, wake_fd;
    {
        std::lock_guard lk(mu_);
        listen_fd = listen_fd_;
        wake_fd = wake_fds_[0];
    }
    for (;;) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            logger.error("Simulated server: poll failed (errno %d)", errno);
            return;
        }
        // Tested before the listener, so a stop wins over a connection waiting at the same moment.
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;  // aborted by the peer, or out of descriptors for a moment

        std::lock_guard lk(mu_);
        // Counted before the online test, so refused connections are included.
        ++connections_;
        reap_finished_locked();
        // The listener stays open while offline: a client manages to connect and then sees the
        // connection closed, not refused.
        if (!online_) {
            ::close(fd);
            continue;
        }
        // Sends small replies at once instead of letting TCP hold them back to join them with
        // later data.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        try {
            auto conn = std::make_shared<Conn>();
            conn->fd = fd;
            // The new thread may start serving at once, but it cannot mark itself done before it
            // is listed, because that needs `mu_`, held here.
            conn->thread = std::thread([this, conn] { serve(conn); });
            conns_.push_back(conn);
        } catch (...) {  // no thread to be had: the client sees the connection closed
            ::close(fd);
        }
    }
}

// Closing the descriptor and setting `done` happen under one lock. Otherwise set_online,
// close_connections or stop could shut down a descriptor number the system has already given to
// something else.
void MockPaperServer::serve(const std::shared_ptr<Conn>& conn) {
    const int fd = conn->fd;  // stays open until this thread closes it below
    run_guarded_thread(logger, "mock-rcon-conn", [&] { serve_commands(fd); });
    std::lock_guard lk(mu_);
    ::close(fd);
    conn->fd = -1;
    conn->done = true;
}

// Handles one connection until it should end; leaving the loop is how a fault or a broken packet
// closes it, as serve then closes the descriptor.
void MockPaperServer::serve_commands(int fd) {
    bool authed = false;
    for (;;) {
        char head[4];
        if (rcon_wire::recv_exact(fd, head, 4) != 0) break;
        const std::int32_t length = rcon_wire::get_i32(head);
        // Checked before anything is allocated. The lower limit also keeps the two header reads
        // and the `size() - 10` below within the data.
        if (length < MIN_LENGTH || length > MAX_INCOMING_LENGTH) break;
        std::string data(static_cast<std::size_t>(length), '\0');
        if (rcon_wire::recv_exact(fd, data.data(), data.size()) != 0) break;
        const std::int32_t id = rcon_wire::get_i32(data.data());
        const std::int32_t type = rcon_wire::get_i32(data.data() + 4);
        // Cuts off the id and type in front and the two closing bytes: a length of 14 leaves 4
        // bytes, such as "list".
        std::string body = data.substr(8, data.size() - 10);

        if (type == TYPE_AUTH) {
            bool ok;
            {
                std::lock_guard lk(mu_);
                ++logins_;
                ok = body == password_;
                if (!ok) ++failed_logins_;
            }
            // A refused login gets id -1 and the connection stays open for another try; it also
            // undoes an earlier successful login on this connection.
            authed = ok;
            if (rcon_wire::send_all(fd, rcon_wire::packet(ok ? id : -1, TYPE_COMMAND, "")) != 0) break;
            continue;
        }
        if (!authed) {
            if (rcon_wire::send_all(fd, rcon_wire::packet(-1, TYPE_COMMAND, "")) != 0) break;
            continue;
        }
        // The answer repeats the request's id and follows the earlier replies in order, so a
        // client can send such a packet to learn where a split reply ends.
        if (type != TYPE_COMMAND) {
            char text[32];
            std::snprintf(text, sizeof text, "Unknown request %x", static_cast<unsigned>(type));
            if (rcon_wire::send_all(fd, rcon_wire::packet(id, TYPE_RESPONSE, text)) != 0) break;
            continue;
        }

        std::optional<Lost> lost;
        // From the moment the command is recorded until its connection is closed, a server that
        // goes down after answering it cannot be brought back (set_online(true) waits).
        struct Closing {
            MockPaperServer& server;
            bool on = false;
            // Runs on every way out of this iteration, so the count cannot stay raised and block
            // set_online(true). It takes `mu_`, so the scope must not be left with that lock held.
            ~Closing() {
                if (!on) return;
                std::lock_guard lk(server.mu_);
                --server.closing_after_reply_;
                server.closed_cv_.notify_all();
            }
        } closing{*this};
        {
            std::lock_guard lk(mu_);
            // Chosen before the command runs, because two kinds of loss must prevent the run. A
            // command that matches both faults uses up one loss and leaves the close armed.
            if (lose_.times > 0 && body.starts_with(lose_.prefix)) {
                --lose_.times;
                lost = lose_.how;
            } else if (close_after_prefix_ && body.starts_with(*close_after_prefix_)) {
                close_after_prefix_.reset();
                closing.on = true;
                ++closing_after_reply_;
            }
        }
        const bool unrun = lost == Lost::cut_before_run || lost == Lost::late_unrun;
        if (!unrun) {
            std::lock_guard lk(mu_);
            // Makes room first, so the record never exceeds COMMANDS_KEPT. The command is recorded
            // before its handler runs.
            if (commands_.size() >= COMMANDS_KEPT) commands_.pop_front();
            commands_.push_back(body);
        }
        const std::string reply = unrun ? std::string() : dispatch(body);
        if (lost == Lost::late_after_run || lost == Lost::late_unrun) {
            // Nothing is answered until the client closes (or the server stops); the reply then
            // goes nowhere.
            char byte;
            // Throws away whatever else the client sends; recv returns 0 or less once either side
            // shuts the connection down.
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
            break;
        }
        // What remains are the two cut kinds, which close without an answer.
        if (lost) break;
        {
            std::unique_lock lk(mu_);
            // The command has already run. Waiting releases `mu_`, so other connections are served
            // while this one stands still.
            if (hold_prefix_ && body.starts_with(*hold_prefix_)) {
                hold_prefix_.reset();
                holding_ = true;
                // release_held_reply() clears `holding_` and stop() clears `running_`; either ends
                // the wait.
                hold_cv_.wait(lk, [this] { return !holding_ || !running_; });
                holding_ = false;
            }
        }
        const bool close_after = closing.on;
        bool drop, oversized;
        int split;
        {
            std::lock_guard lk(mu_);
            // All three are taken together by the next command to get this far, on whichever
            // connection. A drop therefore also uses up an armed split or oversized packet, while
            // a reply lost above leaves them armed.
            drop = std::exchange(drop_next_, false);
            oversized = std::exchange(oversized_next_, false);
            split = std::exchange(split_next_, 1);
        }
        if (drop) break;
        // Only the length field goes out, and the connection stays open, so the client decides how
        // to deal with it.
        if (oversized) {
            std::string head_only;
            rcon_wire::put_i32(head_only, OVERSIZED_LENGTH);
            if (rcon_wire::send_all(fd, head_only) != 0) break;
            continue;
        }
        std::string out;
        if (split > 1) {
            // Cut into `split` parts of about equal size (the last takes the remainder).
            const std::size_t part = reply.size() / static_cast<std::size_t>(split);
            // A reply of 10 bytes in 3 parts goes out as 3, 3 and 4. With fewer bytes than parts,
            // all but the last packet are empty. The cut counts bytes, so it may fall inside a
            // multi-byte character.
            for (int i = 0; i < split; ++i) {
                const std::size_t from = part * static_cast<std::size_t>(i);
                const std::size_t n = i == split - 1 ? reply.size() - from : part;
                out += rcon_wire::packet(id, TYPE_RESPONSE, std::string_view(reply).substr(from, n));
            }
        } else {
            out = rcon_wire::packet(id, TYPE_RESPONSE, reply);
        }
        if (close_after) {
            // Offline before the reply leaves: a client that reads it finds the server down.
            std::lock_guard lk(mu_);
            online_ = false;
            // This connection is left out, as its reply still has to be sent; it is shut down
            // right after.
            for (const auto& c : conns_)
                if (!c->done && c->fd != fd) ::shutdown(c->fd, SHUT_RDWR);
        }
        const bool sent = rcon_wire::send_all(fd, out) == 0;
        if (close_after) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
        if (!sent) break;
    }
}

// Picks the answer under `mu_`, then runs the handler under the world lock alone. A fixed reply
// returns early: no handler runs and no respawn is counted.
std::string MockPaperServer::dispatch(const std::string& command) {
    Handler handler;
    {
        std::lock_guard lk(mu_);
        const std::string* fixed = nullptr;
        std::size_t fixed_len = 0;
        for (const auto& [prefix, text] : replies_) {
            // Two different prefixes of one length cannot both match, so this finds the single
            // longest: with "tt" and "ttblocks" set, "ttblocks rcancel" gets the second.
            if (command.starts_with(prefix) && (!fixed || prefix.size() >= fixed_len)) {
                fixed = &text;
                fixed_len = prefix.size();
            }
        }
        if (fixed) return *fixed;

        const Route* best = nullptr;
        for (const auto& r : routes_) {
            // No temporary strings here: this runs for every route on every command.
            const bool match =
                command.starts_with(r.key) &&
                (!r.whole_word || command.size() == r.key.size() || command[r.key.size()] == ' ');
            // A whole word "list" matches "list" and "list x" but not "listing". If a word and a
            // prefix share the same key, the route further back in the table wins.
            if (match && (!best || r.key.size() >= best->key.size())) best = &r;
        }
        // Copied, so the handler runs without `mu_` and stays valid if its route is replaced
        // meanwhile.
        if (best) handler = best->handler;
    }
    if (!handler) return unknown_command_reply(command);
    try {
        // Only one handler runs at a time across all connections, so handlers may change the world
        // freely; MockWorld's own methods would lock this mutex again and must not be called from
        // one.
        std::lock_guard wl(world_.mu_);
        world_.state_.respawn_due();
        return handler(command, world_.state_);
    } catch (const std::exception& e) {
        logger.error("Simulated server: handler for %r failed: %s", command, std::string(e.what()));
        // An exception becomes an ordinary reply, so the connection goes on. The literal is in two
        // pieces because a "c" directly after \xA7 would be read as another hex digit.
        return "\xC2\xA7"
               "cAn unexpected error occurred trying to execute that command";
    }
}

// Replaces the handler in place, so the route keeps its position. A prefix route with the same
// text is a separate entry.
void MockPaperServer::on_command(const std::string& word, Handler handler) {
    std::lock_guard lk(mu_);
    for (auto& r : routes_) {
        if (r.whole_word && r.key == word) {
            r.handler = std::move(handler);
            return;
        }
    }
    routes_.push_back(Route{word, true, std::move(handler)});
}

void MockPaperServer::on_prefix(const std::string& prefix, Handler handler) {
    std::lock_guard lk(mu_);
    for (auto& r : routes_) {
        if (!r.whole_word && r.key == prefix) {
            r.handler = std::move(handler);
            return;
        }
    }
    routes_.push_back(Route{prefix, false, std::move(handler)});
}

void MockPaperServer::set_reply(const std::string& command_prefix, std::string text) {
    std::lock_guard lk(mu_);
    replies_[command_prefix] = std::move(text);
}

void MockPaperServer::clear_replies() {
    std::lock_guard lk(mu_);
    replies_.clear();
}

std::vector<std::string> MockPaperServer::commands() const {
    std::lock_guard lk(mu_);
    return {commands_.begin(), commands_.end()};
}

// Compares whole texts, not prefixes: "list x" does not count for "list".
std::size_t MockPaperServer::count(std::string_view command) const {
    std::lock_guard lk(mu_);
    return static_cast<std::size_t>(std::count(commands_.begin(), commands_.end(), command));
}

void MockPaperServer::clear_commands() {
    std::lock_guard lk(mu_);
    commands_.clear();
}

int MockPaperServer::connections() const {
    std::lock_guard lk(mu_);
    return connections_;
}

int MockPaperServer::logins() const {
    std::lock_guard lk(mu_);
    return logins_;
}

int MockPaperServer::failed_logins() const {
    std::lock_guard lk(mu_);
    return failed_logins_;
}

void MockPaperServer::set_online(bool online) {
    std::unique_lock lk(mu_);
    // Waits until a connection that is closing after its reply has finished; otherwise that thread
    // could set the server offline again after this call. A handler answering such a command must
    // not call this with true, as it would wait for itself.
    if (online) closed_cv_.wait(lk, [this] { return closing_after_reply_ == 0; });
    online_ = online;
    if (!online)
        for (const auto& c : conns_)
            if (!c->done) ::shutdown(c->fd, SHUT_RDWR);
}

// The server stays online, so clients may reconnect at once, but they have to log in again.
void MockPaperServer::close_connections() {
    std::lock_guard lk(mu_);
    for (const auto& c : conns_)
        if (!c->done) ::shutdown(c->fd, SHUT_RDWR);
}

void MockPaperServer::drop_next_reply() {
    std::lock_guard lk(mu_);
    drop_next_ = true;
}

void MockPaperServer::close_after_reply(const std::string& prefix) {
    std::lock_guard lk(mu_);
    close_after_prefix_ = prefix;
}

void MockPaperServer::lose_reply(const std::string& prefix, Lost how, int times) {
    std::lock_guard lk(mu_);
    // Replaces any loss armed before, including the times it had left.
    lose_ = LoseReply{prefix, how, times};
}

void MockPaperServer::hold_next_reply(const std::string& prefix) {
    std::lock_guard lk(mu_);
    hold_prefix_ = prefix;
}

// Does nothing for a hold that has not begun: the prefix stays armed. Wait for reply_held() first.
void MockPaperServer::release_held_reply() {
    std::lock_guard lk(mu_);
    holding_ = false;
    hold_cv_.notify_all();
}

bool MockPaperServer::reply_held() const {
    std::lock_guard lk(mu_);
    return holding_;
}

void MockPaperServer::split_reply_into(int n) {
    std::lock_guard lk(mu_);
    // Values below 1 mean one ordinary packet.
    split_next_ = std::max(1, n);
}

void MockPaperServer::send_oversized_packet_next() {
    std::lock_guard lk(mu_);
    oversized_next_ = true;
}

std::string MockPaperServer::command_error_reply(std::string_view message, std::string_view command,
                                                 std::size_t cursor) {
    static constexpr std::string_view S = "\xC2\xA7";  // the section sign of formatting codes
    // A cursor past the end counts as the end.
    const std::size_t i = std::min(cursor, command.size());
    std::string out;
    out += S;
    out += "c";
    out += message;
    out += "\n";
    out += S;
    out += "7";
    // For "weather thunder x" with the cursor at 16, the grey part is "..." and the 10 characters
    // before it, "r thunder ", and the underlined part is "x". Up to cursor 10 the grey part is
    // shown whole, without dots.
    if (i > 10) out += "...";
    out += command.substr(i > 10 ? i - 10 : 0, i > 10 ? 10 : i);
    // With the cursor at the end there is nothing left to underline, so its colour codes are left
    // out too.
    if (i < command.size()) {
        out += S;
        out += "c";
        out += S;
        out += "n";
        out += command.substr(i);
    }
    out += S;
    out += "c";
    out += S;
    out += "o<--[HERE]";
    return out;
}

// With the default cursor of 0 the grey part is empty and the whole command is underlined.
std::string MockPaperServer::unknown_command_reply(std::string_view command, std::size_t cursor) {
    return command_error_reply("Unknown or incomplete command, see below for error", command, cursor);
}

}  // namespace ostrel
