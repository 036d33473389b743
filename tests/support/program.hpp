#pragma once

// Runs a built program (the program itself by default, or one of the test programs) as its own
// process from a private copy: a fresh folder holding a hard link (or copy) of the binary and a
// config.json, so the run has its own ROOT (logs, state
// folders, lock name) and tests run in parallel. Standard input is a pipe the test writes to;
// standard output and error go to files the test reads while the program runs. The process gets
// its own process group, which the destructor kills.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "place_program.hpp"
#include "temp_root.hpp"

namespace ostrel::testing {

// Bounds for a loaded 2-core machine.
inline constexpr double START_S = 60.0;
inline constexpr double EXIT_S = 120.0;

// A loopback TCP port that was free a moment ago.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The shipped configuration with the world pool off and RCON on a free port nobody answers.
inline std::string unanswered_rcon_config() {
    nlohmann::ordered_json cfg = nlohmann::ordered_json::parse(
        read_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json"));
    cfg["world_pool"]["enabled"] = false;
    cfg["minecraft"]["rcon_port"] = free_loopback_port();
    cfg["minecraft"]["rcon_password"] = "test-password";
    return cfg.dump(2);
}

class Program {
public:
    // A folder with the binary `built` (the program by default) and `config` (the shipped
    // configuration when empty).
    explicit Program(const std::string& config = {},
                     const std::filesystem::path& built = std::filesystem::path(OSTREL_BINARY_DIR) / "OSTREL")
        : name_(built.filename().string()) {
        use_own_runtime();  // before the test takes a lock its runs must see
        ::signal(SIGPIPE, SIG_IGN);  // writing to a program that has ended must fail, not kill the test
        place_program(built, bin());
        if (config.empty())
            std::filesystem::copy_file(std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json",
                                       dir_.path() / "config.json");
        else
            write_file(dir_.path() / "config.json", config);
    }

    ~Program() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        close_stdin();
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path bin() const { return dir_.path() / name_; }
    // Where the runs keep their instance lock and focus file (see use_own_runtime).
    std::filesystem::path runtime() const { return use_own_runtime(); }

    // The next start runs with its standard output closed.
    void without_stdout() { no_stdout_ = true; }
    // The next starts run the program through `prefix` (a program and its arguments before the
    // program's own path), as `unshare ... --` runs it in namespaces of its own.
    void run_through(std::vector<std::string> prefix) { prefix_ = std::move(prefix); }

    // Starts the program with `args`; standard input stays open until close_stdin().
    void start(const std::vector<std::string>& args) {
        int in[2];
        if (::pipe(in) != 0) throw std::runtime_error("pipe failed");
        const std::string out_path = (dir_.path() / "stdout.txt").string();
        const std::string err_path = (dir_.path() / "stderr.txt").string();
        std::vector<std::string> argv_s = prefix_;
        argv_s.push_back(bin().string());
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string cwd = dir_.path().string();
        use_own_runtime();  // inherited by the run
        // The run's temporary files (the window's picture folder among them) stay in its own
        // folder, never in the temp folder the user's other runs share.
        std::filesystem::create_directories(dir_.path() / "tmp");
        std::vector<std::string> env_s{"TMPDIR=" + (dir_.path() / "tmp").string()};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env_s.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (no_stdout_) ::close(1);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        ::close(in[0]);
        stdin_ = in[1];
    }

    void write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
            if (n <= 0) throw std::runtime_error("the program's input is closed");
            done += static_cast<std::size_t>(n);
        }
    }

    void close_stdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    // `sig` to the run's whole process group: reaches a program started through a prefix that
    // does not pass signals on.
    void signal_group(int sig) {
        if (pid_ > 0) ::kill(-pid_, sig);
    }

    std::string out() const { return read_or_empty(dir_.path() / "stdout.txt"); }
    std::string err() const { return read_or_empty(dir_.path() / "stderr.txt"); }
    std::string log(const std::string& name) const { return read_or_empty(dir_.path() / "logs" / name); }

    // Waits until standard output holds `text` (after `from`); its position, or none after timeout_s.
    std::optional<std::size_t> wait_for(const std::string& text, double timeout_s = START_S,
                                        std::size_t from = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        for (;;) {
            const std::string o = out();
            if (auto pos = o.find(text, from); pos != std::string::npos) return pos;
            if (std::chrono::steady_clock::now() > end || exited()) {
                const std::string last = out();
                if (auto pos = last.find(text, from); pos != std::string::npos) return pos;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The exit code once the program has ended, none while it runs after timeout_s.
    std::optional<int> wait_exit(double timeout_s = EXIT_S) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        while (!exited()) {
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return code_;
    }

    // Starts, closes the input at once and waits for the end.
    std::optional<int> run(const std::vector<std::string>& args, const std::string& input = {}) {
        start(args);
        if (!input.empty()) write(input);
        close_stdin();
        return wait_exit();
    }

private:
    bool exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == 0) return false;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The program's own process group may still hold children: end them too.
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
        return true;
    }

    static std::string read_or_empty(const std::filesystem::path& p) {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) return {};
        return read_file(p);
    }

    std::string name_;
    TempDir dir_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool no_stdout_ = false;
    std::vector<std::string> prefix_;
    std::optional<int> code_;
};

}  // namespace ostrel::testing
