#pragma once

// The program's own simulated game server: a real Source RCON server on 127.0.0.1 (ephemeral
// port, a fresh random password at every start) over a small world model. It records every
// command it receives, answers through a table of handlers, and has knobs that make it fail the
// way a real server does (down, a lost reply, a reply split over several packets, a broken
// packet). Used by the console mode's --mock and by the integration tests.
//
//   MockPaperServer server;
//   server.start().world().add_player("Streamer");
//   RconClient rcon("127.0.0.1", server.port(), server.password());
//
// Command families register their handlers with on_command / on_prefix; a handler gets the
// command text and the world (the world lock is held while it runs) and returns the reply text.

#include <compare>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ostrel {

struct MockVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const MockVec3&) const = default;
};

struct MockItem {
    std::string id;  // "minecraft:diamond_sword"
    int count = 1;
    std::string slot;  // "hotbar.0", "armor.head", "inventory.5", ...; empty: anywhere
    std::vector<std::pair<std::string, int>> enchantments;  // in the order given
};

struct MockPlayer {
    std::string name;
    MockVec3 pos{0.5, 64.0, 0.5};
    std::string dimension = "minecraft:overworld";
    std::string game_mode = "survival";  // survival, creative, adventure, spectator
    double health = 20.0;
    bool on_ground = true;
    std::vector<MockItem> inventory;
    bool in_credits = false;  // watching the End Poem and credits
    int respawn_in = -1;      // commands before a player the game killed respawns; -1: none due
};

struct MockEntity {
    long id = 0;       // unique within the world, given by add_entity
    std::string type;  // "minecraft:zombie"
    std::set<std::string> tags;
    std::map<std::string, long> scores;  // objective -> score
    MockVec3 pos;
    std::string dimension = "minecraft:overworld";
    std::set<std::string> nbt_paths;  // further top-level data it carries: "Owner", "CustomName", "leash"
    long vehicle = 0;                 // id of the entity it rides; 0: none
};

// A block position in one dimension.
struct MockBlockPos {
    std::string dimension;
    int x = 0;
    int y = 0;
    int z = 0;
    auto operator<=>(const MockBlockPos&) const = default;
};

// Stored blocks in x, y, z order, the dimension last: a fill walks one row of z with one search and
// compares dimension names only where the coordinates agree.
struct MockBlockOrder {
    bool operator()(const MockBlockPos& a, const MockBlockPos& b) const {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        if (a.z != b.z) return a.z < b.z;
        return a.dimension < b.dimension;
    }
};

struct MockChunk {
    std::string dimension;
    int x = 0;  // chunk coordinates (block >> 4)
    int z = 0;
    auto operator<=>(const MockChunk&) const = default;
};

// The Felnor plugin's viewer-mob records (mock_mobs.cpp).
struct MockMobRecords {
    struct Deadline {
        double set_at = 0.0;  // wall-clock seconds when "ttboss expire" stored it
        double due = 0.0;
    };
    std::optional<double> now;           // the plugin's wall clock; empty: the system clock
    std::map<long, Deadline> deadlines;  // entity id -> deadline
    std::vector<MockEntity> unloaded;    // entities in unloaded chunks (no selector finds them)
    std::vector<std::string> expired;    // "ttboss expired" records not yet reported
    std::vector<std::string> removals;   // "ttnuke removals" records, oldest first
};

// A block column of one dimension.
struct MockColumn {
    std::string dimension;
    int x = 0;
    int z = 0;
    auto operator<=>(const MockColumn&) const = default;
};

// The Felnor plugin's nuke records (mock_nuke.cpp) and the test's knobs for its replies.
struct MockNukeRecords {
    struct Crater {
        std::string dim;
        long blocks = 0;  // what the plugin worked out
    };
    std::map<std::string, Crater> prepared;  // nuke id -> crater
    // nuke id -> the held detonation commands, as (stage, command), in the order queued
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> queued;
    std::map<std::string, int> tracked;  // tag -> entities the client has received so far
    int tracked_step = 5;                // how many more each "ttnuke tracked" reports
    int carving_polls = 0;               // "CARVING" answers before a carve reports "DONE"
    std::map<std::string, int> carving;  // nuke id -> "CARVING" answers still to give
    std::vector<std::string> preloads;   // "ttnuke preload" arguments, in order
    int idles = 0;                       // "ttnuke idle" received
};

// The Felnor plugin's Chunk Replacement records (mock_replace.cpp) and the test's knobs.
struct MockReplaceRecords {
    struct Job {
        long id = 0;
        std::string world;
        std::string block;
        long found = 0;
        long set = 0;
        std::string state;  // running, done, superseded, cancelled
        long ms = 0;
    };
    struct BlackHole {
        long id = 0;
        int radius = 0;
        std::string state;  // forming, consuming, finishing, done
        int polls = 0;      // status polls answered so far
        long removed = 0;
    };
    // The block ids "ttblocks rmaterials" lists and "ttblocks replace" accepts; empty: the default
    // list (the mode's built-in blocks, the six premium ids, "chain" and "end_rod").
    std::vector<std::string> materials;
    int column_height = 4;             // blocks a replacement finds per column of its area
    long rjob_step = 512;              // blocks each "ttblocks rjob" moves a running job on by
    long job_ms = 640;                 // the server time a finished job reports
    std::map<long, Job> jobs;          // by id, from 1
    long running_job = 0;              // 0: none
    std::map<std::string, long> paid;  // "<world> <x0>,<z0> <size>" -> blocks a premium fill locked
    int black_hole_chunks = 120;       // loaded chunks a Black Hole reports at its start
    long black_hole_total = 50000;     // blocks a Black Hole removes
    int black_hole_polls = 1;          // status polls per Black Hole state
    long black_hole_ms = 9000;         // the server time a finished Black Hole reports
    long next_black_hole = 1;
    std::map<std::string, BlackHole> black_holes;  // by world, at most one each
    std::set<std::string> consumed;                // worlds a Black Hole finished
    std::set<std::string> held_players;            // spectator holds in a consumed world
};

// The Felnor plugin's Block Destruction records (mock_blocks.cpp) and the test's knobs for its replies.
struct MockBlocksRecords {
    struct Job {
        long found = 0;
        int polls_left = 0;  // "JOB state=running" answers before "done"
        long ms = 0;
    };
    int job_polls = 0;   // how many "running" answers a new job gives
    long job_ms = 1234;  // the duration a finished job reports
    long next_job = 1;
    std::map<std::string, Job> jobs;  // job id -> job
    bool enabled = false;             // "ttblocks enable" received
    // The plugin's material list and its page size ("ttblocks materials <page>").
    std::vector<std::string> materials{"stone", "dirt", "grass_block", "sand", "gravel", "oak_log"};
    int page_size = 100;
    // The server folder "ttlucky reload" reads plugins/Felnor/lucky_outcomes.json under; empty: none.
    std::string server_dir;
    // Opened Lucky Blocks, "<n>:<outcome>:<tone>:<viewer>:<player>" (viewer blanks as "_"), oldest first.
    std::vector<std::pair<long, std::string>> lucky_events;
    long lucky_last = 0;
    std::string warden_mode;       // the last "ttwarden mode" word
    std::string warden_bringback;  // the last "ttwarden bringback" word
};

// The world itself: plain data, not thread-safe. Handlers get it with the world lock held;
// everyone else goes through MockWorld.
struct MockWorldState {
    std::vector<MockPlayer> players;  // in join order, the order "list" prints
    std::vector<MockEntity> entities;
    std::set<MockChunk> forced_chunks;
    std::vector<std::string> worlds{"world", "world_nether", "world_the_end"};
    std::set<std::string> objectives;
    int max_players = 20;
    long next_entity_id = 1;
    MockMobRecords mob_records;

    // Terrain: blocks set by commands or tests; elsewhere the overworld and the nether are stone
    // below surface_y and air from it up, the End is empty.
    std::map<MockBlockPos, std::string, MockBlockOrder> blocks;  // "minecraft:obsidian"
    int surface_y = 64;
    bool knows_air_tag = true;            // "#minecraft:air"; false: the tag is unknown
    bool load_forced_chunks = true;       // false: force-loaded chunks never finish loading
    // Item ids (without namespace) the server rejects; at first two the game renamed (now
    // short_grass and turtle_scute), as an old configuration may still name them.
    std::set<std::string> unknown_items{"grass", "scute"};
    bool tick_frozen = false;
    bool paper = true;  // the "mspt" and "tps" commands exist
    double mspt = 2.5;
    double tps = 20.0;
    int plugin_minor = 19;          // Felnor 1.<minor>; 0: no plugin installed
    std::vector<std::string> chat;  // texts shown with tellraw, in order
    // Heightmaps set by the test: the first free y over a column (where "positioned over" lands),
    // in place of the terrain model's own.
    std::map<MockColumn, int> column_heights;
    // Chunks the server reports as not loaded to fill ("That position is not loaded").
    std::set<MockChunk> unloaded_chunks;
    // Game rules per dimension id; a rule not set here reads "true".
    std::map<std::string, std::map<std::string, std::string>> gamerules;
    std::vector<std::string> sounds;     // "playsound" ids, in order
    std::vector<std::string> particles;  // "particle" names, in order
    MockNukeRecords nuke;
    MockReplaceRecords replace;
    MockBlocksRecords blocks_plugin;

    // The server's own state that "seed", "time", "weather" and "stop" read and set ("gamerule"
    // keeps its rules per dimension above).
    long long seed = 0;
    long day_time = 0;              // ticks, 0..23999
    std::string weather = "clear";  // "clear", "rain" or "thunder"
    int saves = 0;                  // "save-all" commands carried out
    int stops = 0;                  // "stop" commands received

    // A player the game kills (a kill command, the nuke's finish) respawns as a real player does
    // from the death screen: at the world spawn with full health, after this many further commands
    // (a dead player is seen for a moment); negative: they stay on the death screen. A test that sets
    // a player's health to 0 itself keeps them dead.
    int respawn_after_commands = 3;
    void kill_player(MockPlayer& player);
    // Counts one command towards every respawn that is due.
    void respawn_due();

    // Adds a player (or returns the one of that exact name already online).
    MockPlayer& add_player(const std::string& name);
    bool remove_player(std::string_view name);
    MockPlayer* find_player(std::string_view name);  // exact, case-sensitive
    // Adds an entity with the next id.
    MockEntity& add_entity(std::string type, MockVec3 pos = {}, std::set<std::string> tags = {},
                           std::string dimension = "minecraft:overworld");
    MockEntity* find_entity(long id);
    std::vector<MockEntity*> entities_with_tag(std::string_view tag);
};

// Thread-safe access to the world from outside a handler (tests, the console mode).
class MockWorld {
public:
    void add_player(const std::string& name);
    bool remove_player(std::string_view name);
    std::optional<MockPlayer> player(std::string_view name) const;
    std::vector<MockPlayer> players() const;
    std::vector<MockEntity> entities() const;

    // Runs fn(MockWorldState&) under the world lock and returns its result. Do not call from
    // inside a handler (the lock is already held there).
    template <class F>
    auto with(F&& fn) {
        std::lock_guard lk(mu_);
        return std::forward<F>(fn)(state_);
    }

private:
    friend class MockPaperServer;
    mutable std::mutex mu_;
    MockWorldState state_;
};

class MockPaperServer {
public:
    // Gets the command text (as received) and the world, returns the reply text.
    using Handler = std::function<std::string(const std::string& command, MockWorldState& world)>;

    // Installs the built-in command families; listens only after start().
    MockPaperServer();
    ~MockPaperServer();  // stops
    MockPaperServer(const MockPaperServer&) = delete;
    MockPaperServer& operator=(const MockPaperServer&) = delete;

    // Listens on 127.0.0.1 with an ephemeral port and a new random password; returns *this.
    // Does nothing while running. Throws std::system_error when it cannot listen.
    MockPaperServer& start();
    // Listens on 127.0.0.1:`port` with `password`, both chosen by the owner (a fake game server
    // takes those of its server.properties). Throws std::system_error when it cannot listen.
    MockPaperServer& start_on(int port, const std::string& password);
    // Closes the listener and every connection and joins every thread; safe to call twice.
    void stop();
    bool running() const;
    // While it listens, the simulated server stands for the server of whichever folder names its
    // port (ownership::stand_in): the program takes it for that folder's own. This one simulates
    // another program's server instead; any time.
    MockPaperServer& as_other_program();

    int port() const;              // 0 before the first start
    std::string password() const;  // new at every start

    MockWorld& world() { return world_; }

    // --- handlers ----------------------------------------------------------------------------
    // A handler for the command word `word`: matches `word` alone and `word` followed by a space.
    void on_command(const std::string& word, Handler handler);
    // A handler for every command that begins with `prefix` ("ttboss expire ").
    void on_prefix(const std::string& prefix, Handler handler);
    // The longest matching key wins; a later registration of the same key replaces the earlier.
    // Commands no handler takes get unknown_command_reply.

    // A fixed reply for commands beginning with `command_prefix`, taking precedence over the
    // handlers (longest prefix wins); the command is still recorded.
    void set_reply(const std::string& command_prefix, std::string text);
    void clear_replies();

    // --- what it received ----------------------------------------------------------------------
    // The record keeps the latest COMMANDS_KEPT commands: the console's server runs as long as a
    // LIVE, and a record of every command would grow without end.
    static constexpr std::size_t COMMANDS_KEPT = 5'000;
    // The command texts received, in order, repeats included (a resent command shows twice): the
    // latest COMMANDS_KEPT.
    std::vector<std::string> commands() const;
    // How many times exactly this command text is in the record.
    std::size_t count(std::string_view command) const;
    void clear_commands();
    // Connections accepted since start (refused ones while offline included).
    int connections() const;
    // Login attempts, and how many of them were refused.
    int logins() const;
    int failed_logins() const;

    // --- faults ------------------------------------------------------------------------------
    // Offline: open connections are closed and new ones are closed right after accept.
    void set_online(bool online);
    // Closes every open connection now (as a server does between two commands).
    void close_connections();
    // The next command is carried out and recorded, but the connection closes instead of replying.
    void drop_next_reply();
    // The next command beginning with `prefix` is answered, and then the server goes offline as
    // set_online(false) does (a server that goes down right after carrying out a command).
    void close_after_reply(const std::string& prefix);
    // How a reply is lost on its way: the connection closes instead of the reply, or the reply
    // waits until the client has given up (its time-out) and closed the connection; either after
    // the command was carried out, or before (the game never ran it, and the record does not hold
    // it: a server that went down, or hangs, with the command unread).
    enum class Lost { cut_after_run, cut_before_run, late_after_run, late_unrun };
    // The next `times` commands beginning with `prefix` lose their reply so.
    void lose_reply(const std::string& prefix, Lost how, int times = 1);
    // The next reply goes out as `n` packets with the request's id (the text cut into n parts).
    void split_reply_into(int n);
    // The next reply is replaced by a length field of 1,000,001 (no body follows).
    void send_oversized_packet_next();
    // The next command beginning with `prefix` is carried out at once, but its reply waits until
    // release_held_reply() (or stop()); commands the client sends meanwhile queue behind it.
    void hold_next_reply(const std::string& prefix);
    void release_held_reply();
    // A reply is being held back now.
    bool reply_held() const;

    // --- reply texts ------------------------------------------------------------------------
    // The game's two-line command error with its colour codes: the red message, then the command
    // up to `cursor` in grey (at most its last 10 characters, "..." before them), the rest in red
    // underline, and the red italic "<--[HERE]".
    static std::string command_error_reply(std::string_view message, std::string_view command,
                                           std::size_t cursor);
    // "Unknown or incomplete command, see below for error" for `command` (cursor at its start
    // unless given).
    static std::string unknown_command_reply(std::string_view command, std::size_t cursor = 0);

private:
    struct Conn;
    struct Route {
        std::string key;
        bool whole_word = false;
        Handler handler;
    };

    MockPaperServer& start_impl(int port, std::optional<std::string> password);
    void accept_loop();
    void serve(const std::shared_ptr<Conn>& conn);
    void serve_commands(int fd);
    std::string dispatch(const std::string& command);
    void reap_finished_locked();
    void install_builtin_handlers();

    MockWorld world_;

    mutable std::mutex mu_;  // everything below
    std::vector<Route> routes_;
    std::map<std::string, std::string> replies_;
    std::deque<std::string> commands_;  // the latest COMMANDS_KEPT
    int connections_ = 0;
    int logins_ = 0;
    int failed_logins_ = 0;
    bool online_ = true;
    bool drop_next_ = false;
    bool oversized_next_ = false;
    int split_next_ = 1;
    std::optional<std::string> hold_prefix_;
    std::optional<std::string> close_after_prefix_;
    int closing_after_reply_ = 0;  // connections between such a reply and their close
    std::condition_variable closed_cv_;
    struct LoseReply {
        std::string prefix;
        Lost how = Lost::cut_after_run;
        int times = 0;
    };
    LoseReply lose_;
    bool holding_ = false;
    std::condition_variable hold_cv_;
    bool running_ = false;
    int port_ = 0;
    bool stands_in_ = true;  // see as_other_program
    std::string password_;
    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    std::thread accept_thread_;
    std::list<std::shared_ptr<Conn>> conns_;
};

}  // namespace ostrel
