#include "ostrel/tk/icon_loader.hpp"

#include <charconv>
#include <condition_variable>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "ostrel/gifts/catalog.hpp"
#include "ostrel/tk/gui_log.hpp"
#include "ostrel/util/errors.hpp"

namespace fs = std::filesystem;

namespace ostrel::tk {

// The pool and the ready queue, kept alive by the workers after the loader has gone.
struct IconLoader::Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    int threads = 0;
    int idle = 0;
    bool stopped = false;
    std::deque<std::pair<std::string, std::optional<fs::path>>> ready;

    void put(std::string id, std::optional<fs::path> path) {
        std::lock_guard lock(mu);
        ready.emplace_back(std::move(id), std::move(path));
    }

    void submit(std::shared_ptr<Shared> self, std::function<void()> job) {
        std::unique_lock lock(mu);
        if (stopped) return;
        jobs.push_back(std::move(job));
        if (idle > 0 || threads >= WORKERS) {
            cv.notify_one();
            return;
        }
        const int n = ++threads;
        lock.unlock();
        std::thread([self = std::move(self), n] {
            run_guarded_thread(gui_log(), "icons-" + std::to_string(n), [&] {
                std::unique_lock lk(self->mu);
                for (;;) {
                    ++self->idle;
                    self->cv.wait(lk, [&] { return self->stopped || !self->jobs.empty(); });
                    --self->idle;
                    if (self->stopped) return;
                    auto next = std::move(self->jobs.front());
                    self->jobs.pop_front();
                    lk.unlock();
                    try {
                        next();
                    } catch (...) {
                        // A failed job queues nothing; the gift stays asked and shows no picture.
                    }
                    lk.lock();
                }
            });
        }).detach();
    }
};

IconLoader::IconLoader(Session& tk, std::shared_ptr<gift_catalog::Catalog> catalog, Download download)
    : tk_(tk),
      tk_alive_(tk.liveness()),
      catalog_(std::move(catalog)),
      download_(std::move(download)),
      shared_(std::make_shared<Shared>()) {
    if (!download_) {
        auto cat = catalog_;
        download_ = [cat](const Json& gift) { return cat->download_icon(gift); };
    }
}

IconLoader::~IconLoader() {
    shutdown();
    if (!tk_alive_()) return;  // the interpreter went first, with its images
    for (const auto& [id, image] : images) {
        try {
            tk_.call({"image", "delete", image});
        } catch (const TclError&) {
        }
    }
}

void IconLoader::shutdown() {
    {
        std::lock_guard lock(shared_->mu);
        shared_->stopped = true;
        shared_->jobs.clear();
    }
    shared_->cv.notify_all();
}

std::string IconLoader::id_text(const Json& gift) {
    if (!gift.is_object() || !gift.contains("id")) return {};
    const Json& id = gift["id"];
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number_integer()) return std::to_string(id.get<long long>());
    return id.dump();
}

void IconLoader::want(const Json& gift) {
    const std::string id = id_text(gift);
    {
        std::lock_guard lock(lock_);
        if (!asked_.insert(id).second) return;
    }
    long long number = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), number);
    if (ec == std::errc() && end == id.data() + id.size()) {
        const fs::path file = catalog_->icon_path(number);
        std::error_code size_ec;
        const auto size = fs::file_size(file, size_ec);
        if (!size_ec && size > 0) {
            shared_->put(id, file);
            return;
        }
    }
    shared_->submit(shared_,
                    [shared = shared_, download = download_, gift, id] { shared->put(id, download(gift)); });
}

void IconLoader::drain() {
    for (;;) {
        std::pair<std::string, std::optional<fs::path>> next;
        {
            std::lock_guard lock(shared_->mu);
            if (shared_->ready.empty()) return;
            next = std::move(shared_->ready.front());
            shared_->ready.pop_front();
        }
        photo(next.first, next.second);
    }
}

std::optional<std::string> IconLoader::photo(const std::string& id, const std::optional<fs::path>& path) {
    if (auto it = images.find(id); it != images.end()) return it->second;
    if (!path) return std::nullopt;
    std::string big;
    try {
        big = tk_.call({"image", "create", "photo", "-file", path->string()});
        const int w = std::stoi(tk_.call({"image", "width", big}));
        const int h = std::stoi(tk_.call({"image", "height", big}));
        const int side = std::max(w, h);
        const int k = std::max(1, (side + SIZE - 1) / SIZE);
        const std::string small = tk_.call({"image", "create", "photo"});
        try {
            tk_.call({small, "copy", big, "-subsample", k, k});
        } catch (...) {
            tk_.call({"image", "delete", small});
            throw;
        }
        tk_.call({"image", "delete", big});
        images[id] = small;
        return small;
    } catch (const std::exception&) {
        if (!big.empty()) {
            try {
                tk_.call({"image", "delete", big});
            } catch (const TclError&) {
            }
        }
        return std::nullopt;
    }
}

}  // namespace ostrel::tk
