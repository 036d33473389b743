/*
 * Runs the update command as a row of early returns: test for a release service, check for a newer
 * release, then either report it or take the lock, download the package and hand it to the update
 * script. Each return goes through `answer`, directly or by way of `failed`, which prints the
 * object and passes the exit code back. The lock comes before the download, so nothing is fetched
 * while a window holds the installation.
 */
#include "ostrel/updater/cli.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

#include "ostrel/platform/instance_lock.hpp"
#include "ostrel/updater/download.hpp"
#include "ostrel/updater/query.hpp"
#include "ostrel/updater/result.hpp"
#include "ostrel/updater/updater_log.hpp"
#include "ostrel/util/paths.hpp"

namespace ostrel::updater {

int cli(const std::vector<std::string>& argv, const CliContext& c) {
    std::ostream& out = c.out ? *c.out : std::cout;
    auto answer = [&](const Json& obj, int code) {
        out << dump_line(obj, true) << "\n";
        out.flush();
        return code;
    };
    auto failed = [&](const UpdateError& e) {
        logger().error("update: %s", std::string(e.what()));
        Json obj = Json::object();
        obj["ok"] = false;
        obj["message"] = e.what();
        return answer(obj, 2);
    };
    // Without a release service the object has "ok" false but the exit code is 0: the question was
    // answered.
    if (!has_service(c.service)) {
        Json obj = Json::object();
        obj["ok"] = false;
        obj["message"] = NO_SERVICE_TEXT;
        return answer(obj, 0);
    }
    const std::string word = argv.empty() ? "check" : argv.front();

    std::optional<Release> rel;
    try {
        rel = check(c.service, c.version);
    } catch (const UpdateError& e) {
        return failed(e);
    }
    Json obj = Json::object();
    // An empty result means no newer release. "install" ends here too, before the lock is tried.
    if (!rel) {
        obj["ok"] = true;
        obj["update"] = nullptr;
        obj["version"] = c.version;
        return answer(obj, 0);
    }
    if (word != "install") {
        obj["ok"] = true;
        obj["update"] = rel->version;
        obj["notes"] = rel->notes;
        obj["size"] = rel->size;
        return answer(obj, 0);
    }

    const std::filesystem::path root = c.root ? *c.root : ROOT();
    bool locked = false;
    try {
        // A false result and an InstanceLockError both end in exit code 3, with different
        // messages.
        locked = c.lock ? c.lock() : platform::acquire_single_instance(root / "config.json");
    } catch (const platform::InstanceLockError& e) {
        obj["ok"] = false;
        obj["message"] = e.what();
        return answer(obj, 3);
    }
    if (!locked) {
        obj["ok"] = false;
        obj["message"] = CLOSE_FIRST_TEXT;
        return answer(obj, 3);
    }
    try {
        const std::filesystem::path package = download(*rel, {}, c.service.opener, c.work_dir);
        // No process id: the script waits for this process, which ends right after the answer.
        install(package, *rel, c.version, root, c.restart ? *c.restart : app_restart_command(), std::nullopt,
                c.work_dir, false, c.script);
    } catch (const UpdateError& e) {
        return failed(e);
    }
    // `obj` is still empty here, since the branches that filled it have returned.
    obj["ok"] = true;
    obj["installing"] = rel->version;
    return answer(obj, 0);
}

}  // namespace ostrel::updater
