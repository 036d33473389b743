#include "ostrel/updater/result.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/updater/updater_log.hpp"
#include "ostrel/util/json_access.hpp"

namespace fs = std::filesystem;

namespace ostrel::updater {

namespace {

fs::path folder_of(const std::optional<fs::path>& work_dir) { return work_dir ? *work_dir : updates_dir(); }

// The file's JSON, a byte-order mark skipped; none when it cannot be read (a FIFO or a file over
// 1 MB included: the start reads it on the window's thread) or is not UTF-8 JSON.
std::optional<Json> read_json(const fs::path& file) {
    try {
        return parse_json(read_text(file, true, SMALL_FILE_MB));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What a parsed result.json holds when it is no result (the update script writes an object with a
// true or false "ok"); empty for a result.
std::string not_a_result(const Json& j) {
    if (!j.is_object()) return json_kind(j);
    return json_member(j, "ok").is_boolean() ? "" : "an object without a true or false \"ok\"";
}

std::string text_of(const Json& info, const char* key) {
    const Json& v = json_member(info, key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

std::optional<Json> take_result(const std::optional<fs::path>& work_dir) {
    const fs::path file = folder_of(work_dir) / "result.json";
    std::optional<Json> result = read_json(file);
    if (!result) return std::nullopt;
    std::error_code ec;
    fs::remove(file, ec);
    // Kept, it would be reported at every start as an update to nothing that did not work.
    if (const std::string kind = not_a_result(*result); !kind.empty()) {
        logger().warning("%s holds no update result (%s); it was deleted", file.string(), kind);
        return std::nullopt;
    }
    return result;
}

std::optional<Json> interrupted(const std::optional<fs::path>& work_dir) {
    const fs::path file = folder_of(work_dir) / "pending.json";
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return std::nullopt;
    std::optional<Json> marker = read_json(file);
    return marker ? *marker : Json::object();
}

fs::path repair(const Json& info, const fs::path& app_dir, const fs::path& restart,
                const std::string& current, std::optional<pid_t> pid, const std::optional<fs::path>& work_dir,
                const ReleaseService& service, const ScriptOptions& options) {
    const fs::path work = folder_of(work_dir);
    Release rel;
    rel.version = text_of(info, "to");
    rel.file = text_of(info, "file");
    rel.size = json_whole(json_member(info, "size")).value_or(0);  // not a whole number: 0
    rel.sha256 = text_of(info, "sha256");
    const fs::path package = text_of(info, "package");
    std::error_code ec;
    if (rel.version.empty() || package.empty() || !fs::is_regular_file(package, ec))
        throw UpdateError(PACKAGE_GONE_TEXT);

    // The marker is not signed: only the manifest the download kept ties it to a release.
    if (!plain_version(rel.version)) throw UpdateError(UNVERIFIED_TEXT);
    try {
        const Json manifest = parse_exact(read_text(work / rel.version / "manifest.json"));
        const Json payload = verify_manifest(service, manifest, current, false);
        const auto whole = json_whole(payload.at("size"));
        if (payload.at("version") != rel.version || payload.at("file") != rel.file || !whole ||
            *whole != rel.size || payload.at("sha256") != rel.sha256)
            throw UpdateError(UNVERIFIED_TEXT);
        rel.manifest = canonical(manifest);
    } catch (const std::exception&) {
        throw UpdateError(UNVERIFIED_TEXT);
    }
    return install(package, rel, current, app_dir, restart, pid, work, false, options);
}

fs::path app_restart_command() {
    std::error_code ec;
    fs::path self = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

}  // namespace ostrel::updater
