// The next start's view of an update (take_result, interrupted) and the repair of an interrupted
// one, whose update script runs for real.

#include "ostrel/updater/result.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "install_fixture.hpp"
#include "ostrel/util/files.hpp"
#include "ostrel/util/log.hpp"
#include "special_files.hpp"
#include "test_key.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using updater::UpdateError;

TEST(UpdateResult, TakeResultAndInterrupted) {
    TempDir dir;
    const fs::path work = dir.path();
    const fs::path result = work / "result.json", marker = work / "pending.json";
    const struct {
        const char* what;
        std::optional<std::string> result, marker;
        std::optional<Json> taken, stuck;
        bool result_stays;
    } rows[] = {
        {"no file", {}, {}, {}, {}, false},
        {"a valid result",
         "\xEF\xBB\xBF{\n  \"ok\": true,\n  \"to\": \"1.3.16\"\n}",
         {},
         Json::parse(R"({"ok": true, "to": "1.3.16"})"),
         {},
         false},
        {"broken JSON", "{\"ok\": tru", {}, {}, {}, true},
        {"an empty marker", {}, "", {}, Json::object(), false},
        {"both", "{\"ok\": false}", "\xEF\xBB\xBF{\"to\": \"1.3.16\"}\n", Json::parse(R"({"ok": false})"),
         Json::parse(R"({"to": "1.3.16"})"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(result);
        fs::remove(marker);
        if (row.result) write_file(result, *row.result);
        if (row.marker) write_file(marker, *row.marker);
        EXPECT_EQ(updater::take_result(work), row.taken);
        EXPECT_EQ(fs::exists(result), row.result_stays);
        EXPECT_EQ(updater::take_result(work), std::nullopt);  // once
        EXPECT_EQ(updater::interrupted(work), row.stuck);
        EXPECT_EQ(updater::interrupted(work), row.stuck);  // never deleted
    }
}

// A result.json that is JSON but no result object (the update script writes one with a true or
// false "ok") is no report to show: it is deleted with one warning, and nothing is taken.
TEST(UpdateResult, ValidJsonThatIsNoResultIsDroppedWithOneWarning) {
    TempDir dir;
    const fs::path result = dir.path() / "result.json";
    const struct {
        const char* text;
        const char* kind;
    } rows[] = {
        {"[1, 2]", "a list"},
        {"\"updated\"", "a text"},
        {"true", "a boolean"},
        {"{\"to\": \"1.3.16\"}", "an object without a true or false \"ok\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        write_file(result, row.text);
        log::Capture cap;
        EXPECT_EQ(updater::take_result(dir.path()), std::nullopt);
        EXPECT_FALSE(fs::exists(result));
        EXPECT_EQ(cap.messages(log::Level::WARNING),
                  std::vector<std::string>{result.string() + " holds no update result (" + row.kind +
                                           "); it was deleted"});
        EXPECT_EQ(updater::take_result(dir.path()), std::nullopt);
    }
}

// The start reads both files on the window's thread: a FIFO or a file over 1 MB is unreadable at
// once (the result stays on disk, the marker reads as an empty one).
TEST(UpdateResult, FilesThatAreNoFileOrTooLargeAreUnreadableAtOnce) {
    TempDir dir;
    const fs::path result = dir.path() / "result.json", marker = dir.path() / "pending.json";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
    } rows[] = {
        {"a FIFO", [](const fs::path& p) { make_fifo(p); }},
        {"over 1 MB", [](const fs::path& p) { make_sparse(p, 1048577, "{\"ok\": true}"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(result);
        fs::remove(marker);
        row.make(result);
        row.make(marker);
        EXPECT_TRUE(
            returns_in_time([&] { EXPECT_EQ(updater::take_result(dir.path()), std::nullopt); }, result));
        EXPECT_TRUE(fs::exists(result));
        EXPECT_TRUE(
            returns_in_time([&] { EXPECT_EQ(updater::interrupted(dir.path()), Json::object()); }, marker));
    }
}

class RepairTest : public InstallTest {
protected:
    // The manifest the download keeps beside the package, signed by the test key.
    void keep_manifest(const updater::Release& rel) {
        Json p = Json::object();
        p["kind"] = "release";
        p["version"] = rel.version;
        p["file"] = rel.file;
        p["size"] = rel.size;
        p["sha256"] = rel.sha256;
        p["notes"] = "";
        write_atomic(work() / rel.version / "manifest.json", updater::canonical(key.manifest(p)));
    }
    // The marker the update script writes.
    static Json marker_of(const updater::Release& rel, const fs::path& package) {
        return updater::pending_marker(rel, "1.3.15", package);
    }
    std::string repair_error(const Json& info, std::optional<pid_t> pid = std::nullopt) {
        try {
            updater::repair(info, app(), restart_prog(), "1.3.15", pid, work(), key.service());
            return "";
        } catch (const UpdateError& e) {
            return e.what();
        }
    }
    TestKey key;
};

TEST_F(RepairTest, RefusedUnlessTheSignedManifestNamesThePackage) {
    const updater::Release rel = make_package(0);
    const fs::path outside = base() / "elsewhere" / rel.file;
    write_file(outside, read_file(package_path()));
    const fs::path forged = work() / "1.3.16" / "other.exe";
    write_file(forged, "#!/bin/sh\nexit 0\n");
    updater::Release forged_rel = rel;
    forged_rel.file = "other.exe";
    forged_rel.size = static_cast<std::int64_t>(fs::file_size(forged));
    forged_rel.sha256 = sha256_of_file_text(read_file(forged));

    Json gone = marker_of(rel, work() / "1.3.16" / "missing.exe");
    Json float_size = marker_of(rel, package_path());
    float_size["size"] = 100.5;
    Json bad_version = marker_of(rel, package_path());
    bad_version["to"] = "../1.3.16";
    const struct {
        const char* what;
        Json marker;
        bool manifest;
        const char* error;
    } rows[] = {
        {"the package is gone", gone, true, updater::PACKAGE_GONE_TEXT},
        {"an empty marker", Json::object(), true, updater::PACKAGE_GONE_TEXT},
        {"a package outside the work folder", marker_of(rel, outside), true,
         "Only packages downloaded by the updater can be installed."},
        {"a forged marker, no manifest", marker_of(forged_rel, forged), false, updater::UNVERIFIED_TEXT},
        {"a forged marker beside the real manifest", marker_of(forged_rel, forged), true,
         updater::UNVERIFIED_TEXT},
        {"a size that is no whole number", float_size, true, updater::UNVERIFIED_TEXT},
        {"a version that is no plain name", bad_version, true, updater::UNVERIFIED_TEXT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(work() / "1.3.16" / "manifest.json");
        if (row.manifest) keep_manifest(rel);
        EXPECT_EQ(repair_error(row.marker, helper()), row.error);
        EXPECT_FALSE(fs::exists(work() / "run_update.sh"));
    }
    EXPECT_TRUE(processes_mentioning(base().string()).empty());
}

TEST_F(RepairTest, ARealInterruptedUpdateRunsTheScriptAgain) {
    const updater::Release rel = make_package(0, "printf 'velmora 1.3.16' > bin/velmora");
    keep_manifest(rel);
    const Json marker = marker_of(rel, package_path());
    write_file(work() / "pending.json", "\xEF\xBB\xBF" + dump_line(marker) + "\n");
    const pid_t app_process = helper();
    const fs::path script = updater::repair(*updater::interrupted(work()), app(), restart_prog(), "1.3.15",
                                            app_process, work(), key.service());
    EXPECT_EQ(script, work() / "run_update.sh");
    end_helper(app_process);
    ASSERT_TRUE(wait_for(work() / "result.json"));
    ASSERT_TRUE(wait_scripts_ended());
    // The script wrote its own marker again (the installer saw it) and deleted it with the result.
    EXPECT_EQ(read_file(seen_marker()), "\xEF\xBB\xBF" + dump_line(marker) + "\n");
    EXPECT_FALSE(fs::exists(work() / "pending.json"));
    EXPECT_EQ((*updater::take_result(work()))["message"], "Updated.");
    EXPECT_EQ(read_file(app() / "bin" / "velmora"), "velmora 1.3.16");
}

}  // namespace
}  // namespace ostrel::testing
