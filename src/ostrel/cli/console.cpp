#include "ostrel/cli/console.hpp"

#include <unistd.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "ostrel/controller/app.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/sim/mock_server.hpp"
#include "ostrel/sim/mock_nuke.hpp"
#include "ostrel/sim/mock_blocks.hpp"
#include "ostrel/sim/mock_survival.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/cli/test_run.hpp"
#include "ostrel/tiktok/net.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/config/modes.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/text.hpp"
#include "ostrel/world/world_reset.hpp"
#include "ostrel/world/world_change.hpp"

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace ostrel::console {

namespace {

const log::Logger clog("console");
const log::Logger mlog("main");

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string join(const std::vector<std::string>& words, std::size_t from = 0,
                 std::size_t to = std::string::npos) {
    std::string out;
    for (std::size_t i = from; i < words.size() && i < to; ++i) out += (i == from ? "" : " ") + words[i];
    return out;
}

}  // namespace

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !is_space(line[j])) ++j;
        if (j > i) words.emplace_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

std::string trim(std::string_view line) {
    std::size_t a = 0, b = line.size();
    while (a < b && is_space(line[a])) ++a;
    while (b > a && is_space(line[b - 1])) --b;
    return std::string(line.substr(a, b - a));
}

GiftCommand parse_gift(const std::vector<std::string>& rest) {
    GiftCommand g;
    if (rest.size() >= 2 && all_digits(rest.back())) {
        const std::string& w = rest.back();
        std::int64_t count = 0;
        auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), count);
        if (ec != std::errc() || p != w.data() + w.size())
            throw std::out_of_range("the count " + w + " is too large");
        g.count = count;
        g.name = join(rest, 0, rest.size() - 1);
    } else {
        g.count = 1;
        g.name = join(rest);
    }
    return g;
}

// --- LineQueue -----------------------------------------------------------------------------------

struct LineQueue::Waiter {
    Event ready;
    std::optional<std::string> line;
    bool served = false;
};

LineQueue::LineQueue() = default;

LineQueue::~LineQueue() = default;

void LineQueue::put(std::string line) {
    if (closed_) return;
    if (!waiters_.empty()) {
        auto w = std::move(waiters_.front());
        waiters_.pop_front();
        w->line = std::move(line);
        w->served = true;
        w->ready.set();
        return;
    }
    lines_.push_back(std::move(line));
}

void LineQueue::close() {
    closed_ = true;
    while (!waiters_.empty()) {
        auto w = std::move(waiters_.front());
        waiters_.pop_front();
        w->served = true;
        w->ready.set();
    }
}

Awaitable<std::optional<std::string>> LineQueue::get() {
    if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        co_return line;
    }
    if (closed_) co_return std::nullopt;
    auto w = std::make_shared<Waiter>();
    waiters_.push_back(w);
    std::exception_ptr error;
    try {
        co_await w->ready.wait();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Cancelled: a line handed to us meanwhile goes back to the front for the next reader.
        if (w->served && w->line) {
            lines_.push_front(std::move(*w->line));
        } else {
            std::erase(waiters_, w);
        }
        std::rethrow_exception(error);
    }
    co_return std::move(w->line);
}

// --- the console thread ----------------------------------------------------------------------------

void start_console_reader(const Executor& loop, std::shared_ptr<LineQueue> queue, int fd) {
    std::thread([loop, queue = std::move(queue), fd] {
        run_guarded_thread(mlog, "console", [&] {
            auto hand_on = [&](std::optional<std::string> line) {
                asio::post(loop, [queue, line = std::move(line)]() mutable {
                    if (line)
                        queue->put(std::move(*line));
                    else
                        queue->close();
                });
            };
            std::string pending;
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // the end of the input, or an input that cannot be read
                pending.append(chunk, static_cast<std::size_t>(n));
                std::size_t pos;
                while ((pos = pending.find('\n')) != std::string::npos) {
                    hand_on(trim(std::string_view(pending).substr(0, pos)));
                    pending.erase(0, pos + 1);
                }
            }
            if (!pending.empty()) hand_on(trim(pending));
            hand_on(std::nullopt);
        });
    }).detach();
}

// --- commands ---------------------------------------------------------------------------------------

Awaitable<void> run_command(App& app, const std::string& line, Event& stop, TikTokSource* src,
                            std::int64_t& n, std::string connect_user) {
    const std::vector<std::string> words = split_words(line);
    if (words.empty()) co_return;
    const std::string cmd = ascii_lower(words.front());
    const std::vector<std::string> rest(words.begin() + 1, words.end());

    if (cmd == "connect" && src) {
        // Not awaited: connect() never waits, and the connection logs its own progress.
        std::optional<std::string> user;
        if (!rest.empty())
            user = rest.front();
        else if (!connect_user.empty())
            user = std::move(connect_user);
        src->connect(std::move(user));
    } else if (cmd == "disconnect" && src) {
        co_await src->disconnect();
    } else if (cmd == "pause" || cmd == "p") {
        app.set_paused(true);
    } else if (cmd == "resume" || cmd == "r") {
        app.set_paused(false);
    } else if (cmd == "status") {
        clog.info(app.status_line());
    } else if (cmd == "queue") {
        auto& gifts = app.gifts();
        for (const auto* q : {&gifts.give_jobs, &gifts.boss_jobs}) {
            for (const Job& j : *q) {
                clog.info("job %d: %s %s (gift %s from %s, attempts %d)", j.id, j.kind,
                          j.mob.empty() ? j.action : j.mob, j.gift, j.viewer, j.attempts);
                const std::string why = q == &gifts.boss_jobs ? app.boss_wait(j)
                                        : &j == &q->front()   ? app.item_wait()
                                                              : std::string();
                if (!why.empty()) clog.info("job %d waits: %s", j.id, why);
            }
        }
        clog.info("%d item job(s), %d boss job(s) queued", static_cast<std::int64_t>(gifts.give_jobs.size()),
                  static_cast<std::int64_t>(gifts.boss_jobs.size()));
    } else if (cmd == "clear") {
        const int removed = co_await app.mobs().remove_all(true);
        clog.info("Removed %d viewer-spawned mob(s)", removed);
    } else if (cmd == "spawn" && !rest.empty()) {
        const auto mob = app.matcher().match(join(rest));
        const auto player = app.target_player();
        if (!mob || !player) {
            clog.info("Unknown/disallowed mob or no player online");
        } else {
            co_await app.mobs().spawn_regular(*mob, *player);
        }
    } else if (cmd == "gift" && !rest.empty()) {
        const GiftCommand g = parse_gift(rest);
        ++n;
        GiftInput input;
        input.msg_id = "console" + std::to_string(n);
        input.user_id = "console";
        input.nickname = "Console";
        input.gift_id = 0;
        input.gift_name = g.name;
        input.repeat_count = g.count;
        input.repeat_end = true;
        input.streakable = false;
        app.on_gift(input);
    } else if (cmd == "vote" && !rest.empty()) {
        ++n;
        app.on_comment("console" + std::to_string(n), "Console", join(rest), std::nullopt);
    } else if (cmd == "quit" || cmd == "exit" || cmd == "q" || cmd == "stop") {
        stop.set();
    } else {
        static const std::set<std::string, std::less<>> known = {
            "help", "?",     "connect", "disconnect", "pause", "p",    "resume", "r",    "status",
            "queue", "clear", "spawn",  "gift",       "vote",  "quit", "exit",   "q",    "stop"};
        if (!known.contains(cmd)) clog.info("Unknown command: %s", words.front());
        clog.info(std::string(HELP));
    }
}

// A quit with boss jobs still waiting says so, and what becomes of them: the real queue keeps them
// for the next run; the simulated run's queue is emptied at its next start.
void tell_waiting_bosses(App& app, bool mock) {
    const auto& bosses = app.gifts().boss_jobs;
    if (bosses.empty()) return;
    const std::string why = app.boss_wait(bosses.front());
    clog.info("%d boss job(s) still waiting%s: %s", static_cast<std::int64_t>(bosses.size()),
              why.empty() ? std::string() : " (" + why + ")",
              mock ? std::string("they end with this simulated run")
                   : std::string("they stay queued and spawn when Velmora runs again"));
}

Awaitable<void> console_loop(App& app, LineQueue& queue, Event& stop, TikTokSource* src,
                             std::string connect_user) {
    std::int64_t n = 0;
    for (;;) {
        if (stop.is_set()) co_return;
        std::optional<std::string> line = co_await queue.get();
        if (!line) {  // the end of the input quits as "quit" does
            stop.set();
            co_return;
        }
        if (line->empty()) continue;
        std::exception_ptr error;
        try {
            co_await run_command(app, *line, stop, src, n, connect_user);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) continue;
        if (is_cancellation(error)) std::rethrow_exception(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            clog.error("Command '%s' failed: %s", *line, std::string(e.what()));
        } catch (...) {
            clog.error("Command '%s' failed", *line);
        }
    }
}

// --- the mode ---------------------------------------------------------------------------------------

namespace {

// The player name of the configuration's "minecraft" section, empty when there is none.
std::string configured_player(const Json& cfg) {
    auto mc = cfg.find("minecraft");
    if (mc == cfg.end() || !mc->is_object()) return {};
    auto p = mc->find("player");
    return p != mc->end() && p->is_string() ? p->get<std::string>() : std::string();
}

// The configured TikTok user without its "@", empty while the configuration still holds no usable
// name (missing, blank or the shipped placeholder).
std::string configured_tiktok_user(const Json& cfg) {
    std::string name;
    auto t = cfg.find("tiktok");
    if (t != cfg.end() && t->is_object()) {
        auto u = t->find("username");
        if (u != t->end() && u->is_string()) name = trim(u->get<std::string>());
    }
    while (!name.empty() && name.front() == '@') name.erase(0, 1);
    name = trim(name);
    return name == "YOUR_TIKTOK_USERNAME" ? std::string() : name;
}

void empty_folder(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);  // a missing folder is fine; other errors show up when it is used
}

}  // namespace

namespace {

// A change of the configured server folder's world that a kill cut short is settled before
// anything else, as every start of the window settles its folder: "run" and "test" play on that
// server. The words that leave its folder alone (the connection tests, the simulated server) say
// once that a change waits there.
Awaitable<void> settle_world_first(const Json& cfg, const cli::Args& args) {
    const auto mc = cfg.find("minecraft");
    if (mc == cfg.end() || !mc->is_object()) co_return;
    server_proc::PaperServer paper(cfg);
    const fs::path dir = paper.dir();
    if ((args.mode == "run" || args.mode == "test") && !args.mock) {
        // Ctrl+C ends the settle's waits, and the settle then says what it stopped waiting for; the
        // interrupted await ends as a cancellation, which would drop those words unsaid.
        std::string stopped;
        try {
            co_await run_blocking([&paper, &stopped] {
                try {
                    world::settle_world_change(paper);
                } catch (const world::ResetError& e) {
                    stopped = e.what();
                    throw;
                }
            });
        } catch (...) {
            if (!stopped.empty() && is_cancellation(std::current_exception())) mlog.warning("%s", stopped);
            throw;
        }
        co_return;
    }
    std::error_code ec;
    if (fs::symlink_status(dir / world::CHANGE_RECORD, ec).type() == fs::file_type::not_found) co_return;
    mlog.warning("A world change in %s was cut short; '%s' leaves its world folders alone, so the next 'run', "
                 "'test' or window start settles it",
                 dir.string(), args.mock ? args.mode + " --mock" : args.mode);
}

}  // namespace

std::unique_ptr<MockPaperServer> start_mock_server() {
    auto server = std::make_unique<MockPaperServer>();
    mock_survival::install_survival_handlers(*server);
    mock_blocks::install_blocks_handlers(*server);
    mock_nuke::install_nuke_handlers(*server);
    server->start();
    server->world().add_player("Streamer");
    return server;
}

namespace {

Awaitable<int> main_async(const cli::Args& args) {
    const Executor ex = co_await asio::this_coro::executor;
    Json cfg = load_config(args.config ? fs::path(*args.config) : fs::path());
    co_await settle_world_first(cfg, args);

    if (args.mode == "livetest") {
        cli::mark_running();
        co_return (co_await run_livetest(cfg, args)) ? 0 : 1;
    }

    // The simulated server stops when this frame ends, whichever way it ends.
    std::unique_ptr<MockPaperServer> server;
    // The folder's server object: whose server answers where the connection goes.
    std::unique_ptr<server_proc::PaperServer> folder;
    std::shared_ptr<RconClient> rcon;
    if (args.mock) {
        server = start_mock_server();
        // This process's simulated server is no folder's: nothing to ask.
        rcon = server_ports::client({"127.0.0.1", server->port(), server->password()},
                                    [](int) { return std::string(); });
        mlog.warning(std::string(MOCK_WARNING));
    } else {
        rcon_settings(cfg);  // what is wrong with the settings is said before anything else
        folder = std::make_unique<server_proc::PaperServer>(cfg);
        if (const std::string named = folder->named(); !named.empty()) mlog.info("Minecraft: %s", named);
        rcon = server_ports::client(server_ports::target(cfg, folder->ports()), *folder);
    }

    Minecraft mc(rcon);

    if (args.mode == "selftest") {
        cli::mark_running();
        try {
            co_return (co_await run_selftest(mc, configured_player(cfg))) ? 0 : 1;
        } catch (const RconAuthError& e) {
            mlog.error(AUTH_TEMPLATE, std::string(e.what()));
        }
        co_return 1;
    }

    const bool live = args.mode == "run";
    fs::path state_dir;
    if (!live) {
        state_dir = ROOT() / "state_test";
        empty_folder(state_dir);
    } else if (args.mock) {
        // Simulated gifts never land in the real job queue.
        state_dir = ROOT() / "state_mock";
        empty_folder(state_dir);
    } else {
        state_dir = ROOT() / "state";
    }
    // Refused now rather than at the first save of the gift queue (at the latest, the closing one).
    modes::require_writable(state_dir, {"pending_jobs.json"}, "the gift queue");
    App app(ex, cfg, mc, state_dir, live, false);

    bool auth_failed = false;
    try {
        co_await app.start();
    } catch (const RconAuthError& e) {
        mlog.error(AUTH_TEMPLATE, std::string(e.what()));
        auth_failed = true;
    }
    if (auth_failed) {
        if (server) server->stop();
        co_return 1;
    }

    Event stop;
    auto queue = std::make_shared<LineQueue>();
    start_console_reader(ex, queue);

    std::unique_ptr<FakeLive> fake;
    std::unique_ptr<TikTokSource> src;
    std::string connect_user;  // what a plain "connect" joins; empty: the configured user
    if (live) {
        // TikTok's addresses from the settings, for the gift list as much as for the sessions.
        if (auto t = cfg.find("tiktok"); t != cfg.end()) tiktok::configure_network(*t);
        ClientFactory factory;
        if (args.simulate) {
            // The simulated streamer is LIVE, so "connect" finds a LIVE to join. Without a usable
            // configured name it is "teststreamer", and a plain "connect" joins it, so the
            // Running line's hint works out of the box.
            const std::string configured = configured_tiktok_user(cfg);
            if (configured.empty()) connect_user = "teststreamer";
            fake = std::make_unique<FakeLive>(ex, default_clock(),
                                              configured.empty() ? connect_user : configured);
            fake->set_live(true);
            factory = fake->factory();
            app.gifts().simulated_live = true;
            mlog.info("Simulated TikTok LIVE of @%s: type 'connect %s' to join it", fake->username(),
                      fake->username());
        }
        src = std::make_unique<TikTokSource>(
            ex, default_clock(), cfg,
            [&app](const std::string& viewer, const std::string& nick, const std::string& text, double t) {
                app.on_comment(viewer, nick, text, std::optional<double>(t));
            },
            [&app](const GiftInput& g) { app.on_gift(g); },
            [&app](const std::string& status) { app.on_tiktok_status(status); }, factory);
        // The console has no Connect button: its command.
        src->set_reconnect_hint("until you type connect");
        src->set_retry_hint("Type connect again when you are LIVE");
    }

    TaskGroup tasks(ex);
    auto start_command_loop = [&] {
        tasks.spawn(console_loop(app, *queue, stop, src.get(), connect_user), "console");
    };

    int result = 0;
    bool src_stopped = false;
    std::exception_ptr error;
    cli::mark_running();
    try {
        if (live) {
            start_command_loop();
            mlog.info(std::string(RUNNING_LINE));
            co_await stop.wait();
            tell_waiting_bosses(app, args.mock);
            co_await src->stop();
            src_stopped = true;
        } else {
            bool go = true;
            if (!args.mock && !args.yes) {
                // The command loop starts only after the answer: a task spawned from the loop's own
                // thread runs at once and would take the first typed line for itself.
                mlog.warning(std::string(TEST_QUESTION));
                const auto answer = co_await queue->get();
                const std::string a = answer ? ascii_lower(*answer) : std::string();
                go = a == "y" || a == "yes";
                if (!go) result = 1;
            }
            if (go) {
                start_command_loop();
                TestRun run(app, server.get());
                result = (co_await run.run_all(args.quick)) ? 0 : 1;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }

    // Clean-up, however the guarded part ended (Ctrl+C included).
    co_await asio::this_coro::reset_cancellation_state();
    tasks.cancel();
    co_await tasks.join(10.0);
    if (src && !src_stopped) co_await src->stop();
    co_await app.shutdown();
    if (server) server->stop();
    if (error) std::rethrow_exception(error);
    co_return result;
}

}  // namespace

int console_main(const cli::Args& args) {
    // Never destroyed: the console thread may still hand a line to it while the process ends.
    auto* ctx = new asio::io_context();
    asio::signal_set signals(*ctx, SIGINT, SIGTERM);
    asio::cancellation_signal cancel;
    int interrupts = 0;

    std::function<void()> arm = [&] {
        signals.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec) return;
            if (++interrupts == 1) {
                mlog.warning("Interrupted: cleaning up (press Ctrl+C again to leave at once)");
                cancel.emit(asio::cancellation_type::terminal);
                world::end_change_waits();  // a settle waiting for another program's change ends too
                arm();
            } else {
                exit_process(0);
            }
        });
    };
    arm();

    struct Outcome {
        bool done = false;
        int code = 1;
        std::exception_ptr error;
    } out;
    asio::co_spawn(*ctx, main_async(args),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, int code) {
                       out.done = true;
                       out.error = e;
                       out.code = code;
                       signals.cancel();
                       ctx->stop();
                   }));
    ctx->run();
    if (out.error) {
        if (interrupts > 0 && is_cancellation(out.error)) return 0;
        std::rethrow_exception(out.error);
    }
    return interrupts > 0 ? 0 : out.code;
}

}  // namespace ostrel::console
