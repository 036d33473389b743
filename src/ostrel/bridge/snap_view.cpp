/*
 * Walks a slash-separated path through a shared, read-only JSON snapshot and gives the value found
 * or the caller's default. The typed reads all go through find(), which also notes failed look-ups
 * while recording is on. That record is shared by all views and guarded by one mutex.
 */
#include "ostrel/bridge/snap_view.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ostrel/util/json_access.hpp"

namespace ostrel {

namespace {

std::atomic<bool> recording{false};
std::mutex missing_mu;
std::vector<std::string>& missing_paths() {
    static std::vector<std::string> paths;
    return paths;
}

void note_missing(std::string_view path) {
    // Checked before the lock, so ordinary reads never contend for the mutex.
    if (!recording.load()) return;
    std::lock_guard lock(missing_mu);
    auto& paths = missing_paths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.emplace_back(path);
}

}  // namespace

SnapView::SnapView(std::shared_ptr<const Json> snap) : snap_(std::move(snap)) {}

// The pointer leads into the snapshot itself and stays valid only while something still holds that
// snapshot. A null snapshot skips the loop and counts as absent.
const Json* SnapView::find(std::string_view path) const {
    const Json* at = snap_.get();
    std::size_t start = 0;
    while (at) {
        const std::size_t slash = path.find('/', start);
        const std::string key(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (!at->is_object()) {
            at = nullptr;
            break;
        }
        // For "tiktok/state" the first pass looks up "tiktok" and moves start to 7; the second
        // finds no slash, looks up "state" and ends. A stored null is still found, so it is not
        // noted as missing.
        auto it = at->find(key);
        at = it == at->end() ? nullptr : &*it;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!at) note_missing(path);
    return at;
}

Json SnapView::value(std::string_view path, const Json& fallback) const {
    const Json* v = find(path);
    return v ? *v : fallback;
}

Json SnapView::value_or(std::string_view path, const Json& fallback) const {
    const Json* v = find(path);
    return v && py_truthy(*v) ? *v : fallback;
}

std::string SnapView::text(std::string_view path, const std::string& fallback) const {
    const Json* v = find(path);
    return v && v->is_string() && !v->get_ref<const std::string&>().empty() ? v->get<std::string>()
                                                                            : fallback;
}

double SnapView::number(std::string_view path, double fallback) const {
    const Json* v = find(path);
    // A stored 0 gives the fallback too: with a fallback of 5, a 0 in the snapshot reads as 5.
    return v && v->is_number() && py_truthy(*v) ? v->get<double>() : fallback;
}

bool SnapView::truthy(std::string_view path) const {
    const Json* v = find(path);
    return v && py_truthy(*v);
}

void SnapView::record_missing(bool on) {
    recording.store(on);
    // Only switching on clears the list, so missing() can still be read after recording stops.
    if (on) {
        std::lock_guard lock(missing_mu);
        missing_paths().clear();
    }
}

std::vector<std::string> SnapView::missing() {
    std::lock_guard lock(missing_mu);
    return missing_paths();
}

}  // namespace ostrel
