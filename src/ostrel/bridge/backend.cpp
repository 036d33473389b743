#include "ostrel/bridge/backend.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <typeinfo>

#include "ostrel/blocks/app.hpp"
#include "ostrel/blocks/block_list.hpp"
#include "ostrel/bridge/backend_async.hpp"
#include "ostrel/bridge/backend_impl.hpp"
#include "ostrel/config/config.hpp"
#include "ostrel/config/setup_advice.hpp"
#include "ostrel/controller/app.hpp"
#include "ostrel/controller/mode_control.hpp"
#include "ostrel/gifts/catalog.hpp"
#include "ostrel/server/minecraft.hpp"
#include "ostrel/server/rcon.hpp"
#include "ostrel/server/server_object.hpp"
#include "ostrel/server/server_proc.hpp"
#include "ostrel/sim/fake_live.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/tiktok/client.hpp"
#include "ostrel/tiktok/net.hpp"
#include "ostrel/tiktok/source.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/world/world_reset.hpp"
#include "ostrel/world/world_change.hpp"
#include "proto/webcast.pb.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

const log::Logger logger("gui");

// How long the close waits for a start guard's look under way: a forced kill's 15 s and a start.
constexpr double GUARD_END_WAIT_S = 20.0;

std::string ready_line() {
    return "Ready. TikTok is NOT connected: " + setup_advice::connect_step() + " when you are LIVE.";
}

// The start-up was asked to stop (the window closes while the engine is still starting).
class StartupStopped : public std::runtime_error {
public:
    StartupStopped() : std::runtime_error("The start-up was stopped") {}
};

const char* own_type_name(const std::exception& e) {
    // Most derived first.
    if (dynamic_cast<const RconAuthError*>(&e)) return "RconAuthError";
    if (dynamic_cast<const RconError*>(&e)) return "RconError";
    if (dynamic_cast<const ConfigError*>(&e)) return "ConfigError";
    if (dynamic_cast<const sounds::SoundError*>(&e)) return "SoundError";
    if (dynamic_cast<const gift_catalog::GiftListError*>(&e)) return "GiftListError";
    if (dynamic_cast<const JsonSyntaxError*>(&e)) return "JSONDecodeError";
    if (dynamic_cast<const ModeNotAvailableError*>(&e)) return "ModeNotAvailableError";
    if (dynamic_cast<const StartupFailed*>(&e)) return "StartupFailed";
    if (const auto* t = dynamic_cast<const tiktok::TikTokError*>(&e)) return t->type_name();
    return "Error";
}

// The gift description of a webcast gift, in the terms entry_from_event reads.
Json gift_description(const webcast::Gift& g) {
    auto urls = [](const webcast::Image& image) {
        Json list = Json::array();
        for (const auto& u : image.url_list()) list.push_back(u);
        return Json{{"url_list", std::move(list)}};
    };
    Json d = Json::object();
    d["id"] = g.id();
    d["name"] = g.name();
    if (g.has_image()) d["image"] = urls(g.image());
    if (g.has_icon()) d["icon"] = urls(g.icon());
    d["diamond_count"] = g.diamond_count();
    d["type"] = g.type();
    return d;
}

// The configured TikTok name without its leading "@" characters; "teststreamer" when nothing is left.
std::string simulated_user(const Json& cfg) {
    std::string name;
    if (auto t = cfg.find("tiktok"); t != cfg.end() && t->is_object()) {
        if (auto u = t->find("username"); u != t->end() && u->is_string()) name = u->get<std::string>();
    }
    const auto first = name.find_first_not_of('@');
    name = first == std::string::npos ? std::string() : name.substr(first);
    return name.empty() ? "teststreamer" : name;
}

bool outside_game(const std::string& mode) { return mode == "horror" || mode == "playrooms"; }

// How often a start-up that waits for the mode's server folder looks for it, in seconds.
constexpr double FOLDER_LOOK_S = 0.5;

// The outside games reach their game over its link, through a gateway of their controller's own:
// the bridge's stands for a Minecraft server that is not there and needs no RCON settings.
class NoServerGateway final : public Minecraft {
public:
    explicit NoServerGateway(Clock& clock) : Minecraft(clock) {}
    Awaitable<std::string> cmd(std::string) override {
        throw RconError("This mode has no Minecraft server");
        co_return std::string();
    }
    Awaitable<bool> try_connect() override { co_return false; }
};

// A path under ROOT as the texts show it (relative), any other as it is.
std::string shown_path(const fs::path& p) {
    const fs::path inside = p.lexically_relative(ROOT());
    return (inside.empty() || *inside.begin() == ".." ? p : inside).string();
}

// The warning for a password the server refuses: which password, where each is set, what to do.
std::string refusal_text(const Json& cfg, int port, const ServerObject& server) {
    const std::string head = "The Minecraft server on port " + std::to_string(port) + " refused the RCON password ";
    if (const auto file = rcon_properties_file(cfg))
        return head + "of " + shown_path(*file) +
               " (rcon.password): the server that runs there was started with another one. Stop it and start "
               "it again so it reads the file; a rcon_password in config.json's \"minecraft\" section is used "
               "instead of the file's where it is set.";
    // The streamer's own server: no folder of Velmora's holds its password, and removing
    // config.json's would leave none at all.
    if (const auto named = named_server(cfg))
        return head + "set in config.json (rcon_password in the \"minecraft\" section), tried on your server at " +
               named->host + ":" + std::to_string(named->port) +
               ". Make it the same as the rcon.password in that server's own server.properties.";
    std::string props = "its server.properties";
    if (const auto* paper = dynamic_cast<const server_proc::PaperServer*>(&server))
        props = shown_path(paper->dir() / "server.properties");
    return head + "set in config.json (rcon_password in the \"minecraft\" section); the server's own password is "
                  "rcon.password in " +
           props + ". Make the two the same, or remove rcon_password from config.json so Velmora uses the server's.";
}

}  // namespace

std::string error_text(const std::exception_ptr& e) {
    if (!e) return "Error: ";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return std::string(own_type_name(ex)) + ": " + ex.what();
    } catch (...) {
        return "Error: unknown exception";
    }
}

namespace {

// `text` with every path inside the program's folder made relative to it.
std::string inside_root(std::string text) {
    const std::string root = (ROOT() / "").string();
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
        text.erase(at, root.size());
    return text;
}

// A file-system failure of the start-up as the streamer can mend it: the place, what is wrong
// there and what to do (the library's "filesystem error: cannot create directories: ..." says none).
std::string file_problem_text(const std::filesystem::filesystem_error& ex) {
    const std::filesystem::path& path = ex.path1();
    const std::string where = path.empty() ? std::string("a file of the app") : inside_root(path.string());
    const int err = ex.code().category() == std::generic_category() || ex.code().category() == std::system_category()
                        ? ex.code().value()
                        : 0;
    if (err == ENOTDIR || err == EEXIST) {
        // The part of the path that is a file where a folder must be.
        std::error_code ec;
        std::filesystem::path blocker;
        for (std::filesystem::path p = path; !p.empty() && p != p.parent_path(); p = p.parent_path())
            if (std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec)) blocker = p;
        const std::string file = blocker.empty() ? where : inside_root(blocker.string());
        return "The app needs a folder at " + file + ", but a file is there. Move that file away, then start " +
               "the app again.";
    }
    if (err == EACCES || err == EPERM || err == EROFS)
        return "The app may not write " + where +
               ". Check that this user may write to the app's folder, then start the app again.";
    if (err == ENOSPC) return "The disk is full (writing " + where + "). Free some space, then start the app again.";
    return "The app could not use " + where + " (" + ex.code().message() + "). Check that place, then start the " +
           "app again.";
}

}  // namespace

std::string startup_error_text(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const UserError& ex) {
        return inside_root(ex.what());
    } catch (const std::filesystem::filesystem_error& ex) {
        return file_problem_text(ex);
    } catch (const std::exception& ex) {
        // The windows say it after "The app could not start: " or "Error: ": a class of no name of
        // the program's own would only repeat "Error".
        if (std::string_view(own_type_name(ex)) == "Error") return ex.what();
    } catch (...) {
    }
    return error_text(e);
}

Executor loop_executor(const Backend& b) { return b.impl().ctx.get_executor(); }

// ---------------------------------------------------------------------------------------------
// Construction

Backend::Impl::Impl(Backend& backend, const ModeRegistry& reg, ModeClasses c)
    : b(backend),
      registry(reg),
      classes(std::move(c)),
      work(boost::asio::make_work_guard(ctx)),
      tasks(ctx.get_executor(), *backend.clock_) {}

Backend::Backend(Json cfg, BackendOptions options)
    : options_(std::move(options)),
      cfg_(std::make_unique<Json>(std::move(cfg))),
      clock_(options_.clock ? options_.clock : &default_clock()) {
    catalog_dir_ = options_.catalog_dir.empty() ? ROOT() / "state" : options_.catalog_dir;
    // The board keeps its own copy of the sounds section (under its own lock).
    sounds_ = sounds::install(*cfg_, options_.state_dir.empty() ? ROOT() / "state" : options_.state_dir);
    const ModeRegistry& registry = options_.modes ? *options_.modes : ModeRegistry::global();
    ModeClasses classes = registry.classes(options_.mode);
    server_ = classes.server ? classes.server(*cfg_) : unavailable_server(options_.mode);
    impl_ = std::make_unique<Impl>(*this, registry, std::move(classes));
    publish_config();
}

Backend::~Backend() = default;

void Backend::start() {
    if (started_.exchange(true)) throw std::logic_error("Backend::start called twice");
    // Detached, like a daemon thread: it runs until the process ends (through exit_process).
    std::thread([this] {
        run_guarded_thread(logger, "controller", [this] { impl_->thread_main(); });
    }).detach();
}

bool Backend::wait_ready(double timeout_s) const {
    std::unique_lock lock(impl_->ready_mu);
    return impl_->ready_cv.wait_for(lock, std::chrono::duration<double>(timeout_s),
                                    [this] { return ready(); });
}

std::optional<std::string> Backend::error() const { return ready() ? error_ : std::nullopt; }

std::optional<std::string> Backend::failed_text() const { return error(); }

std::optional<std::string> Backend::waiting() const {
    std::lock_guard lock(waiting_mu_);
    return waiting_;
}

void Backend::set_overlay(OverlayState state) {
    std::lock_guard lock(overlay_mu_);
    overlay_ = std::move(state);
}

std::optional<Backend::OverlayState> Backend::overlay() const {
    std::lock_guard lock(overlay_mu_);
    return overlay_;
}

bool Backend::on_loop_thread() const { return impl_->loop_thread.load() == std::this_thread::get_id(); }

bool Backend::guard_started() const { return impl_->guard_started; }

void Backend::post_job(std::function<void()> job) { boost::asio::post(impl_->ctx, std::move(job)); }

void Backend::post(std::function<void()> fn) {
    post_job([fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            logger.error("Posted job failed: %s", error_text(std::current_exception()));
        }
    });
}

void Backend::post(jobs::Job<void> job) {
    const std::string name = job.name();
    Future<void> done = call(std::move(job));
    done.on_ready_with([name](Future<void> f) {
        if (auto e = f.error()) logger.error("background job %s failed: %s", name, error_text(e));
    });
}

namespace {

class FakeLiveFlag final : public Backend::SimLive {
public:
    explicit FakeLiveFlag(FakeLive& fake) : fake_(fake) {}
    bool live() const override { return fake_.live(); }
    void set_live(bool live) override { fake_.set_live(live); }
    void toggle_live() override { fake_.toggle_live(); }

private:
    FakeLive& fake_;
};

}  // namespace

Backend::SimLive* Backend::sim() const { return ready() ? sim_.get() : nullptr; }

std::filesystem::path Backend::gift_state_dir() const {
    if (App* a = app()) return a->gifts().state_dir;
    return options_.state_dir.empty() ? ROOT() / "state" : options_.state_dir;
}

std::vector<std::string> Backend::block_types() const {
    // block_list_ is written before ready() is released and never again.
    if (!app() || !block_list_) return {};
    return *block_list_->get();
}

std::shared_ptr<const Json> Backend::config() const {
    std::lock_guard lock(config_mu_);
    return published_;
}

void Backend::publish_config() {
    auto copy = std::make_shared<const Json>(*cfg_);
    std::lock_guard lock(config_mu_);
    published_ = std::move(copy);
}

void Backend::cancel_startup() {
    impl_->stop_requested.store(true);
    world::end_change_waits();  // a settle waiting for another program's change ends with the close
}

bool Backend::startup_cancelled() const { return impl_->stop_requested.load(); }

bool Backend::settle_stopped() const { return impl_->settle_stopped.load(); }

std::future<void> Backend::set_username(std::string name) {
    return call([this, name = std::move(name)] {
        Json& tiktok = (*cfg_)["tiktok"];
        if (!tiktok.is_object()) tiktok = Json::object();
        tiktok["username"] = name;
        publish_config();
    });
}

// ---------------------------------------------------------------------------------------------
// The controller thread

void Backend::Impl::publish_ready() {
    {
        std::lock_guard lock(ready_mu);
        b.ready_.store(true, std::memory_order_release);
    }
    ready_cv.notify_all();
}

void Backend::Impl::check_stop() const {
    if (stop_requested.load()) throw StartupStopped();
}

void Backend::Impl::set_waiting(std::optional<std::string> text) {
    std::lock_guard lock(b.waiting_mu_);
    b.waiting_ = std::move(text);
}

void Backend::Impl::thread_main() {
    loop_thread.store(std::this_thread::get_id());
    boost::asio::co_spawn(ctx, init(), [this](std::exception_ptr e) {
        set_waiting(std::nullopt);
        if (e) {
            b.error_ = startup_error_text(e);
            try {
                std::rethrow_exception(e);
            } catch (const StartupStopped&) {
                // The window closed before the controller ran (while it waited for its folder, say):
                // no fault of the start-up.
                logger.info("Controller not started: the start-up was stopped");
            } catch (...) {
                logger.exception("Controller failed to start");
            }
        }
        publish_ready();
    });
    b.loop_running_.store(true, std::memory_order_release);
    // The loop runs until the process ends; nothing stops it. A handler that throws is logged and
    // the loop goes on.
    for (;;) {
        try {
            ctx.run();
        } catch (...) {
            logger.exception("Error in the controller loop");
            continue;
        }
        ctx.restart();
    }
}

Awaitable<void> Backend::Impl::init() {
    Json& cfg = *b.cfg_;
    const std::string& mode = b.options_.mode;
    // Before any step: a mode whose controller is missing must not prepare or start a server.
    if (!classes.controller) throw ModeNotAvailableError(not_available_text(mode));

    // 0. A change of the mode's world folders that a kill cut short is settled first thing, also
    // without a server start (every start of a server settles too, and waits for this one).
    if (auto* paper = dynamic_cast<server_proc::PaperServer*>(b.server_.get())) {
        try {
            co_await run_blocking([paper] { world::settle_world_change(*paper); });
        } catch (const world::ResetError& e) {
            // A wait the close ended is no failed start-up; its words say what it waited for and
            // that nothing was changed.
            if (stop_requested.load()) {
                settle_stopped.store(true);
                logger.warning("%s", std::string(e.what()));
                throw StartupStopped();
            }
            throw;
        }
    }

    // 1. The game server. Its start can take minutes (a plugin update): it runs on the worker pool
    // while the loop stays free to answer; nothing else of the start-up runs until it returns.
    if (b.options_.start_server) {
        check_stop();
        ServerObject* server = b.server_.get();
        std::string message = co_await run_blocking([server] { return server->start(); });
        // "taken": the server object has said it, once, as a warning.
        if (server->status() == "missing")
            logger.warning(message);
        else if (server->status() != "taken")
            logger.info(message);
    }

    // 2, 3. The RCON settings and the gateway; the outside games need neither.
    check_stop();
    if (outside_game(mode)) {
        mc = std::make_unique<NoServerGateway>(*b.clock_);
    } else {
        const RconSettings rs = co_await mode_rcon_settings(cfg);
        // No command reaches a server of another program on the port the connection goes to.
        rcon = server_ports::client({rs.host, rs.port, rs.password}, *b.server_);
        mc = std::make_unique<Minecraft>(rcon, *b.clock_);
        mc->set_refusal_text(refusal_text(cfg, rs.port, *b.server_));
        mc->set_start_check([server = b.server_.get()] { return server->status() == "starting"; });
    }

    // 4. The mode's controller.
    check_stop();
    std::optional<fs::path> state_dir;
    if (!b.options_.state_dir.empty()) state_dir = b.options_.state_dir;
    app = classes.controller(
        ControllerArgs{ctx.get_executor(), cfg, *mc, state_dir, true, *b.server_, b.catalog_dir_, *b.clock_});
    b.app_ = app.get();
    b.app_mode_ = std::string(app->mode_id());
    b.app_parkour_ = dynamic_cast<ParkourControl*>(app.get()) != nullptr;
    if (auto* block_app = dynamic_cast<blocks::BlockApp*>(app.get())) b.block_list_ = block_app->block_types();

    // 5. The simulated LIVE.
    check_stop();
    ClientFactory factory;
    if (b.options_.simulate) {
        fake = std::make_unique<FakeLive>(ctx.get_executor(), *b.clock_, simulated_user(cfg));
        b.fake_ = fake.get();
        b.sim_ = std::make_unique<FakeLiveFlag>(*fake);
        factory = fake->factory();
        app->gifts().simulated_live = true;
        logger.warning("SIMULATION MODE: the TikTok connection is simulated (no real TikTok)");
    }

    // 6, 7. The TikTok connection, not connected: the streamer connects once LIVE. The listener
    // form hands it the controller's follow handler too. TikTok's addresses come from the
    // settings, for the sessions and the gift list alike.
    if (auto t = cfg.find("tiktok"); t != cfg.end() && t->is_object()) tiktok::configure_network(*t);
    source = std::make_unique<TikTokSource>(ctx.get_executor(), *b.clock_, cfg, *app, factory);
    b.source_ = source.get();

    // 8. Gifts seen during the LIVE join the gift list; without the recorder only that is off.
    // The simulated LIVE's gifts are made up (new ids at every send) and stay out of it.
    if (b.options_.simulate) {
        logger.info("Gift list: simulated gifts are not recorded");
    } else {
        try {
            if (b.options_.make_recorder) {
                record = b.options_.make_recorder(b.catalog_dir_);
            } else {
                auto recorder = std::make_shared<gift_catalog::LiveGiftRecorder>(b.catalog_dir_);
                record = [recorder](const Json& entry) { recorder->record(entry); };
            }
            source->on_new_gift = [rec = record](const webcast::Gift* gift) {
                if (!gift) return;
                Json entry = gift_catalog::entry_from_event(gift_description(*gift));
                if (!entry.is_null()) rec(entry);
            };
        } catch (...) {
            record = nullptr;
            logger.exception("Gift list: live additions are off");
        }
    }

    // 9. The controller's loops. A start that fails part way ends what it began before the
    // start-up error is reported.
    check_stop();
    std::exception_ptr failed;
    try {
        co_await app->start();
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        try {
            co_await app->shutdown(false);
        } catch (...) {
            logger.exception("The controller's shut-down after its failed start failed");
        }
        std::rethrow_exception(failed);
    }

    // 10. The start guard, for a game server this program may start.
    if (b.options_.start_server && classes.guarded && registry.start_guard()) {
        guard = tasks.spawn(start_guard(), "start_guard");
        guard_started = true;
    }

    // 11.
    logger.info(ready_line());
}

Awaitable<RconSettings> Backend::Impl::mode_rcon_settings(const Json& cfg) {
    // The folder's own port where the program has the folder, as the look reads it; the password
    // from config.json or that folder's file.
    const auto settings = [&] {
        const auto* paper = dynamic_cast<const server_proc::PaperServer*>(b.server_.get());
        return server_ports::target(cfg, paper ? paper->ports() : std::nullopt);
    };
    const std::optional<fs::path> props = classes.folder_wait.empty() ? std::nullopt : rcon_properties_file(cfg);
    std::error_code ec;
    if (!props || fs::exists(*props, ec)) co_return settings();
    set_waiting(classes.folder_wait);
    const fs::path inside = props->lexically_relative(ROOT());
    const bool under_root = !inside.empty() && *inside.begin() != "..";
    logger.info("Waiting for %s: %s", (under_root ? inside : *props).string(), classes.folder_wait);
    while (!fs::exists(*props, ec)) {
        co_await b.clock_->sleep(FOLDER_LOOK_S);
        check_stop();
    }
    // A writer that does not write through a temporary file may still be at it: one more look.
    co_await b.clock_->sleep(FOLDER_LOOK_S);
    check_stop();
    set_waiting(std::nullopt);
    co_return settings();
}

Awaitable<void> Backend::Impl::start_guard() {
    // Reads the controller and its gateway's online flag at each call, on the worker thread.
    auto reachable = [this] {
        App* a = b.app_;
        return a != nullptr && a->mc().online();
    };
    // A cancellation takes effect only once a look under way has returned; the shut-down waits
    // for this.
    guard_entered = true;
    struct Ended {
        Event& ended;
        ~Ended() { ended.set(); }
    } ended{guard_ended};
    GuardCheck check = registry.start_guard()(*b.server_, reachable, classes.repair,
                                              [stopping = guard_stopping] { return stopping->load(); });
    const GuardCheck* look = &check;
    for (;;) {
        co_await b.clock_->sleep(b.options_.guard_interval_s);
        try {
            co_await run_blocking([look] { (*look)(); });
        } catch (const std::exception& e) {
            if (is_cancellation(e)) throw;
            logger.debug("start guard: %s", std::string(e.what()));
        }
    }
}

Awaitable<void> Backend::Impl::shutdown(bool stop_server) {
    if (guard_started) {
        // The guard's look may be killing and restarting the server on a worker thread right now:
        // it is told to start nothing, and the close goes on only once it has returned (or after
        // a kill's 15 s and a start), so no server comes up behind the stop below.
        guard_stopping->store(true);
        guard.cancel();
        if (guard_entered && !co_await guard_ended.wait_for(*b.clock_, GUARD_END_WAIT_S))
            logger.warning("The start guard's look did not end within %d s; closing without it",
                           static_cast<int>(GUARD_END_WAIT_S));
    }
    if (source) co_await source->disconnect();
    if (app) co_await app->shutdown();
    // The outside games' processes are neither told anything nor touched.
    if (outside_game(b.options_.mode)) co_return;
    // The gateway is online only with the folder's own server, and that is looked at again right
    // before the stop: another program's server that took the port meanwhile is never stopped.
    ServerObject* server = b.server_.get();
    // The server config.json names is the streamer's: never asked to stop.
    if (const std::string named = server->named(); !named.empty()) {
        if (stop_server) logger.info("Not stopping the Minecraft server: %s", named);
        co_return;
    }
    const bool ours = stop_server && app && app->mc().online() &&
                      co_await run_blocking([server] { return server->whose().whose != ownership::Whose::OTHER; });
    if (ours) {
        bool console = false;
        server->expect_end();
        try {
            co_await app->mc().cmd("stop");
            logger.info("Asked the Minecraft server to stop (it saves the world first)");
        } catch (const RconError&) {
            console = true;
        }
        if (console) b.server_->stop_via_stdin();
    } else if (stop_server) {
        b.server_->stop_via_stdin();
    }
}

}  // namespace ostrel
