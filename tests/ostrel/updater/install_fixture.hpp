#pragma once

// The update script run for real in a test's own folders: a program folder with program files,
// user data and nested config.json files; a work folder under the test's LOCALAPPDATA with a
// package the test writes (a shell script that changes the program folder and ends with the code
// the test asks for); a restart program that records each start; helper processes whose end the
// script waits for. Every folder name holds an apostrophe, a blank and a "$". Teardown ends every
// process the test left running.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/platform/process.hpp"
#include "ostrel/server/download.hpp"
#include "ostrel/updater/install.hpp"
#include "ostrel/updater/manifest.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

inline std::string sha256_of_file_text(const std::string& bytes) {
    server_setup::Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.hex();
}

class InstallTest : public ::testing::Test {
protected:
    using Files = std::map<std::string, std::string>;

    void SetUp() override {
        std::filesystem::create_directories(base());
        for (const auto& [rel, text] : program_files()) write_file(app() / rel, text);
        write_file(restart_prog(), "#!/bin/sh\nprintf '%s %s\\n' \"$PWD\" \"$#\" >> " +
                                       updater::shell_quote(restarts_file().string()) + "\n");
        std::filesystem::permissions(restart_prog(), std::filesystem::perms::owner_all);
    }

    void TearDown() override {
        for (pid_t pid : helpers_) end_helper(pid);
        // Whatever still runs from this test's folders (the script, the installer, a restart).
        for (pid_t pid : processes_mentioning(base().string())) {
            const pid_t group = ::getpgid(pid);
            if (group > 0 && group != ::getpgrp()) ::kill(-group, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        for (pid_t pid : processes_mentioning(base().string())) ::waitpid(pid, nullptr, WNOHANG);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    std::filesystem::path base() const { return dir_.path() / "it's a $HOME dir"; }
    std::filesystem::path work() const { return base() / "local" / "OSTREL" / "updates"; }
    std::filesystem::path app() const { return base() / "Velmora app"; }
    std::filesystem::path restart_prog() const { return base() / "restart.sh"; }
    std::filesystem::path restarts_file() const { return base() / "restarts.txt"; }
    std::filesystem::path args_file() const { return base() / "installer-args.txt"; }
    std::filesystem::path seen_marker() const { return base() / "marker-seen.json"; }
    std::filesystem::path package_path() const { return work() / "1.3.16" / "Velmora Setup 1.3.16.exe"; }

    static Files program_files() {
        return {
            {"bin/velmora", "velmora 1.3.15"},
            {"lib/libx.so", "library 1.3.15"},
            {"config_parkour.json", "{\"mode\": 1}"},
            {"blocks_server/world.dat", "blocks world"},
            {"blocks_server/config.json", "blocks server config"},
            {"state/pending_jobs.json", "{\"give\": []}"},
            {"logs/app.log", "log lines"},
            {"server/world/level.dat", "the world"},
            {"config.json", "{\"tiktok\": {}}"},
            {"config.json.bak", "{\"old\": true}"},
            {"sub/deeper/config.json", "nested"},
            {"sub/deeper/config.json.bak", "nested bak"},
        };
    }

    // The package: records its arguments and the marker, runs `changes` (shell text run in the
    // program folder) and ends with `code`. Returns its release (the right size and digest).
    updater::Release make_package(int code, const std::string& changes = "") {
        const std::string text = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                                 updater::shell_quote(args_file().string()) + "\ncp " +
                                 updater::shell_quote((work() / "pending.json").string()) + " " +
                                 updater::shell_quote(seen_marker().string()) + " 2>/dev/null\ncd " +
                                 updater::shell_quote(app().string()) + " || exit 99\n" + changes +
                                 "\nexit " + std::to_string(code) + "\n";
        write_file(package_path(), text);
        updater::Release rel;
        rel.version = "1.3.16";
        rel.file = package_path().filename().string();
        rel.size = static_cast<std::int64_t>(text.size());
        rel.sha256 = sha256_of_file_text(text);
        return rel;
    }

    // A process that runs until the test ends it: the stand-in for the program's own process.
    pid_t helper() {
        const pid_t pid = platform::start_detached({"/bin/sleep", "120"}, {}, false);
        helpers_.push_back(pid);
        return pid;
    }
    static void end_helper(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // Waits (bounded for a loaded machine) until `file` exists.
    static bool wait_for(const std::filesystem::path& file, double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!std::filesystem::exists(file)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Waits until the restart program has written its whole line. It runs apart from the script,
    // so it may start after the script has ended, and the file exists before its line is in it.
    bool wait_restarted(double seconds = 60) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            std::ifstream in(restarts_file(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!text.empty() && text.back() == '\n') return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Waits until no process of the test's folders runs any more (the script and what it started).
    bool wait_scripts_ended(double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!processes_mentioning(base().string()).empty()) {
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Live processes (zombies left out) whose command line holds `text`.
    static std::vector<pid_t> processes_mentioning(const std::string& text) {
        std::vector<pid_t> out;
        DIR* d = ::opendir("/proc");
        if (!d) return out;
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0 || pid == ::getpid()) continue;
            // Read with plain calls: a process that ends meanwhile makes the read fail (ESRCH),
            // which a stream would throw for.
            const int fd =
                ::open(("/proc/" + std::string(e->d_name) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            std::string line;
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
                line.append(buf, static_cast<std::size_t>(n));
            ::close(fd);
            if (line.find(text) != std::string::npos && platform::pid_running(pid)) out.push_back(pid);
        }
        ::closedir(d);
        return out;
    }

private:
    TempDir dir_;

protected:
    ScopedEnv local_{"LOCALAPPDATA", (dir_.path() / "it's a $HOME dir" / "local").string()};

private:
    std::vector<pid_t> helpers_;
};

}  // namespace ostrel::testing
