// install and the update script it writes, run for real: refusals, the script's text, a good
// update, a failed one rolled back, a restore that fails, and the other endings.

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "install_fixture.hpp"
#include "log_lines.hpp"
#include "ostrel/util/json.hpp"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using updater::Release;
using updater::UpdateError;

constexpr const char* BOM = "\xEF\xBB\xBF";
constexpr const char* FIRST_LINE =
    "# Velmora updater: runs after the app has closed. Written by the app; safe to delete afterwards.\n";

// result.json: a byte-order mark, then the object.
Json read_result(const fs::path& file) {
    // The mark takes three bytes and the object starts right after it. On a text shorter than
    // that, substr(3) throws, so the tests wait for result.json before they call this.
    const std::string text = read_file(file);
    EXPECT_EQ(text.substr(0, 3), BOM);
    return parse_json(text.substr(3));
}

TEST_F(InstallTest, RefusalsWriteAndStartNothing) {
    const Release rel = make_package(0);
    const std::string bytes = read_file(package_path());
    // Same name and same bytes as the good package, so the place alone is the reason for the
    // refusal.
    const fs::path outside = base() / "elsewhere" / "Velmora Setup 1.3.16.exe";
    write_file(outside, bytes);
    // The link stands in the right folder but leads out of it: what counts is where the path ends,
    // not where it begins.
    const fs::path link = work() / "1.3.16" / "link.exe";
    fs::create_symlink(outside, link);
    const fs::path changed = work() / "1.3.16" / "changed.exe";
    std::string one_off = bytes;
    // Index 10 is the first byte after the "#!/bin/sh" line: the "p" of printf becomes "q". The
    // size stays right, and only the digest shows the change.
    one_off[10] ^= 1;
    write_file(changed, one_off);

    const struct {
        fs::path package;
        const char* error;
    } rows[] = {
        {outside, "Only packages downloaded by the updater can be installed."},
        {link, "Only packages downloaded by the updater can be installed."},
        {changed, "The package changed after it was downloaded. Refused."},
    };
    LogLines main_log("main");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.package.string());
        try {
            // Each row gets a live process to wait for, so a script started by mistake would still
            // be running when the test looks for it.
            updater::install(row.package, rel, "1.3.15", app(), restart_prog(), helper());
            ADD_FAILURE() << "installed";
        } catch (const UpdateError& e) {
            EXPECT_STREQ(e.what(), row.error);
        }
        EXPECT_FALSE(fs::exists(work() / "run_update.sh"));
    }
    // The helpers do not show up here, since their command line is "/bin/sleep 120" and names none
    // of the test's folders.
    EXPECT_TRUE(processes_mentioning(base().string()).empty());
    EXPECT_TRUE(main_log.lines().empty());
    EXPECT_EQ(files_under(app()), program_files());
}

TEST_F(InstallTest, TheScriptHoldsEveryValueQuotedAndNoPlaceholder) {
    updater::ScriptValues v;
    v.pid = 42;
    v.app = "/x/it's";
    v.from = "1.3.15";
    // The value looks like a placeholder itself. It must come out unchanged, so text that has been
    // filled in may not be searched for placeholders again.
    v.to = "x__TO__y";
    v.pending_json = "{\"a\": \"it's\"}";
    const std::string text = updater::update_script(v);
    EXPECT_THAT(text, ::testing::StartsWith(FIRST_LINE));
    EXPECT_THAT(text, ::testing::HasSubstr("\nAPP='/x/it'\\''s'\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\nTO='x__TO__y'\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\nPID=42\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\nWAIT_POLLS=840\n"));  // 420 s in half seconds
    // In rsync's patterns a leading slash ties the name to the top of the copied folder, while a
    // bare name matches at any depth. So "/state/" means the one folder at the top, and
    // "config.json.bak" also covers sub/deeper/config.json.bak.
    EXPECT_THAT(text, ::testing::HasSubstr("'--exclude=/state/'"));
    EXPECT_THAT(text, ::testing::HasSubstr("'--exclude=config.json.bak'"));
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote added, and the text opened again.
    EXPECT_EQ(updater::shell_quote("a'b"), "'a'\\''b'");
}

TEST_F(InstallTest, AGoodUpdateInstallsRecordsAndRestartsOnce) {
    // A leftover in the rollback folder of the same version. It would survive if the new backup
    // were merged into the old one.
    write_file(work() / "rollback" / "1.3.15" / "stale.txt", "an earlier copy");
    const Release rel = make_package(0, "printf 'velmora 1.3.16' > bin/velmora");
    // Plays the running program. The script may not act until this process has ended.
    const pid_t app_process = helper();
    LogLines main_log("main", true);
    const fs::path script =
        updater::install(package_path(), rel, "1.3.15", app(), restart_prog(), app_process);

    // The script as written.
    EXPECT_EQ(script, work() / "run_update.sh");
    const std::string text = read_file(script);
    EXPECT_THAT(text, ::testing::StartsWith(FIRST_LINE));
    // No value in this test contains a double underscore, so one found here would be a placeholder
    // that was not filled in.
    EXPECT_EQ(text.find("__"), std::string::npos);
    // The folder's "$HOME" stands in the script literally, since single quotes keep the shell from
    // expanding it.
    EXPECT_THAT(text, ::testing::HasSubstr("it'\\''s a $HOME dir/local/OSTREL/updates"));
    Json marker = Json::object();
    marker["from"] = "1.3.15";
    marker["to"] = "1.3.16";
    marker["package"] = package_path().string();
    marker["size"] = rel.size;
    marker["sha256"] = rel.sha256;
    marker["file"] = rel.file;
    // This one line is checked twice: quoted inside the script, and later as the content of the
    // marker that the installer saw.
    const std::string marker_line = dump_line(marker, true);
    EXPECT_THAT(text, ::testing::HasSubstr(updater::shell_quote(marker_line)));
    EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms::owner_all);
    // make_package writes the file without setting its mode, so it is install that makes it
    // runnable, and for its owner alone.
    EXPECT_EQ(fs::status(package_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(work() / "run_update.ps1"));
    EXPECT_EQ(main_log.lines(), std::vector<std::string>{
                                    "WARNING Update to 1.3.16: the updater takes over when the app closes"});

    // Nothing happens while the program runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(work() / "pending.json"));
    EXPECT_FALSE(fs::exists(args_file()));
    // end_helper also reaps the process. A zombie would still have its pid and could pass for a
    // running program.
    end_helper(app_process);

    // The restart runs apart from the script, so the result alone does not mean that all is done.
    // After these three waits no process of the test can change the files that are read below.
    ASSERT_TRUE(wait_for(work() / "result.json"));
    ASSERT_TRUE(wait_restarted());
    ASSERT_TRUE(wait_scripts_ended());
    // The package prints one argument per line. The log path, with its blanks and apostrophe,
    // fills one line, so it arrived as a single argument.
    EXPECT_EQ(read_file(args_file()),
              "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n/LOG=" +
                  (work() / "1.3.16" / "install.log").string() + "\n");
    // The marker was on disk while the installer ran: the one line, a byte-order mark, a line end.
    EXPECT_EQ(read_file(seen_marker()), BOM + marker_line + "\n");
    EXPECT_FALSE(fs::exists(work() / "pending.json"));
    // Comparing the whole folder also proves that nothing else was changed, added or removed, user
    // data included.
    Files expected = program_files();
    expected["bin/velmora"] = "velmora 1.3.16";
    EXPECT_EQ(files_under(app()), expected);
    const Json result = read_result(work() / "result.json");
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["from"], "1.3.15");
    EXPECT_EQ(result["to"], "1.3.16");
    EXPECT_EQ(result["message"], "Updated.");
    EXPECT_THAT(result["time"].get<std::string>(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"));
    // Writing the parsed object out again must give the same bytes, which pins the layout of the
    // file as well as its values.
    EXPECT_EQ(read_file(work() / "result.json"), BOM + dump_indented(result));
    // The restart program appends its folder and its argument count at each start. One line ending
    // in 0 therefore means one start, in the program folder, without arguments.
    EXPECT_EQ(read_file(restarts_file()), app().string() + " 0\n");
    // The earlier rollback copy of this version was replaced.
    EXPECT_FALSE(fs::exists(work() / "rollback" / "1.3.15" / "stale.txt"));
    EXPECT_TRUE(fs::exists(work() / "rollback" / "1.3.15" / "bin" / "velmora"));
}

TEST_F(InstallTest, AFailedInstallerGetsEveryProgramFileBackAndNeverTouchesUserData) {
    // Covers the three things a broken installer can leave behind: an overwritten file, a new file
    // and a changed data file. It then ends with code 2.
    const Release rel = make_package(
        2, "printf broken > bin/velmora; printf new > added.txt; printf changed > blocks_server/world.dat");
    const pid_t app_process = helper();
    updater::install(package_path(), rel, "1.3.15", app(), restart_prog(), app_process);
    end_helper(app_process);
    ASSERT_TRUE(wait_for(work() / "result.json"));
    ASSERT_TRUE(wait_restarted());
    ASSERT_TRUE(wait_scripts_ended());

    // Equality also demands that added.txt is gone, so the restore has to delete files that the
    // backup does not hold.
    EXPECT_EQ(files_under(app()), program_files());
    const Files backup = files_under(work() / "rollback" / "1.3.15");
    // User data is kept out of the backup, so a restore has no older copy of it to put back. The
    // two config names are excluded at any depth, the three folders at the top.
    for (const auto& [rel_path, bytes] : backup) {
        EXPECT_THAT(rel_path, ::testing::Not(::testing::AnyOf(::testing::StartsWith("state/"),
                                                              ::testing::StartsWith("logs/"),
                                                              ::testing::StartsWith("server/"))));
        const std::string name = fs::path(rel_path).filename().string();
        EXPECT_NE(name, "config.json") << rel_path;
        EXPECT_NE(name, "config.json.bak") << rel_path;
    }
    // The old text, not "changed": the backup was made before the installer ran.
    EXPECT_EQ(backup.at("blocks_server/world.dat"), "blocks world");
    const Json result = read_result(work() / "result.json");
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["message"], "The installer failed (code 2); the previous version was restored.");
    EXPECT_FALSE(fs::exists(work() / "pending.json"));
    // The program is started again after a failed update too, just once.
    EXPECT_EQ(read_file(restarts_file()), app().string() + " 0\n");
}

// A copy tool that copies as rsync does but fails the given copy: "backup" or "restore".
std::string failing_copy(const fs::path& where, const std::string& which) {
    // The loop goes over the tool's arguments. The restore is known by its --delete, so a backup
    // finds no match and goes on to the real rsync. For "backup" the tool exits with 23 at the
    // first argument, whatever it is.
    const std::string test = which == "restore" ? "[ \"$a\" = --delete ] && exit 23" : "exit 23";
    write_file(where, "#!/bin/sh\nfor a; do " + test + "; done\nexec rsync \"$@\"\n");
    fs::permissions(where, fs::perms::owner_all);
    return where.string();
}

TEST_F(InstallTest, ARestoreThatFailsIsReportedAsSuch) {
    const Release rel = make_package(2, "printf broken > bin/velmora");
    updater::ScriptOptions options;
    // The backup still succeeds, so the installer runs and fails with 2, and then the restore
    // fails with 23. Both numbers must appear in the message.
    options.copy_tool = failing_copy(base() / "copy-tool", "restore");
    const pid_t app_process = helper();
    updater::install(package_path(), rel, "1.3.15", app(), restart_prog(), app_process, std::nullopt, false,
                     options);
    end_helper(app_process);
    ASSERT_TRUE(wait_for(work() / "result.json"));
    ASSERT_TRUE(wait_scripts_ended());
    const Json result = read_result(work() / "result.json");
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(
        result["message"],
        "The installer failed (code 2) and the previous version could not be restored completely (copy error "
        "23). Install the update again.");
    EXPECT_FALSE(fs::exists(work() / "pending.json"));
}

// The result's temporary name is the script's own: a link standing there is removed, never
// written through.
TEST_F(InstallTest, ALinkAtTheResultsTmpNameIsNotWrittenThrough) {
    const Release rel = make_package(2, "printf broken > bin/velmora");
    const fs::path outside = base() / "elsewhere.json";
    write_file(outside, "theirs");
    fs::create_directories(work());
    // The link leads to an existing file with known text, so a write through it would show.
    fs::create_symlink(outside, work() / "result.json.tmp");
    const pid_t app_process = helper();
    updater::install(package_path(), rel, "1.3.15", app(), restart_prog(), app_process);
    end_helper(app_process);
    ASSERT_TRUE(wait_for(work() / "result.json"));
    ASSERT_TRUE(wait_restarted());
    ASSERT_TRUE(wait_scripts_ended());
    EXPECT_EQ(read_file(outside), "theirs");
    // Had the link been kept and renamed into place, result.json would itself be a link now.
    EXPECT_FALSE(fs::is_symlink(work() / "result.json"));
    EXPECT_EQ(read_result(work() / "result.json")["ok"], false);
}

TEST_F(InstallTest, TheOtherEndings) {
    const struct {
        const char* what;
        bool backup_fails;  // else: the program does not close (pid none: this very process)
        const char* message;
    } rows[] = {
        {"a backup that fails", true, "Could not back up the current version; nothing was changed."},
        {"a program that does not close", false, "The app did not close; nothing was changed."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Both rows use the same folders. This removes the package as well, so make_package has to
        // come after it.
        fs::remove_all(work());
        // The first row ends with a restart and the second must see none, so the earlier record
        // has to go.
        fs::remove(restarts_file());
        const Release rel = make_package(0, "printf new > bin/velmora");
        updater::ScriptOptions options;
        // Shortens the wait for the program to close, which is 420 s in the script checked above.
        // Without this the second row would take minutes.
        options.close_wait_s = 1.0;
        if (row.backup_fails) options.copy_tool = failing_copy(base() / "copy-tool", "backup");
        // Without a pid the script waits for the process that called install. Here that is the
        // test itself, which cannot end while it is waiting for the result.
        std::optional<pid_t> pid;
        if (row.backup_fails) pid = helper();
        const fs::path script = updater::install(package_path(), rel, "1.3.15", app(), restart_prog(), pid,
                                                 std::nullopt, false, options);
        if (!row.backup_fails) {
            EXPECT_THAT(read_file(script),
                        ::testing::HasSubstr("\nPID=" + std::to_string(::getpid()) + "\n"));
        }
        if (pid) end_helper(*pid);
        ASSERT_TRUE(wait_for(work() / "result.json"));
        ASSERT_TRUE(wait_scripts_ended());
        EXPECT_EQ(read_result(work() / "result.json")["message"], row.message);
        EXPECT_FALSE(fs::exists(work() / "pending.json"));
        EXPECT_FALSE(fs::exists(args_file()));  // the installer never ran
        EXPECT_EQ(files_under(app()), program_files());
        // After a failed backup the program has already closed, so it is started again. In the
        // other row it is still open: a restart would give a second copy, and no rollback folder
        // exists because the backup comes after the wait.
        if (row.backup_fails) {
            ASSERT_TRUE(wait_restarted());
            EXPECT_EQ(read_file(restarts_file()), app().string() + " 0\n");
        } else {
            EXPECT_FALSE(fs::exists(restarts_file()));
            EXPECT_FALSE(fs::exists(work() / "rollback"));
        }
    }
}

}  // namespace
}  // namespace ostrel::testing
