#include "temp_root.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "ostrel/util/paths.hpp"
#include "ostrel/util/process_exit.hpp"

namespace ostrel::testing {

TempDir::TempDir() {
    auto base = std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX";
    std::string tmpl = base.string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {

// Set by a test process that made its runtime folder: a test program it starts (a test that runs
// its own binary as a child, and kills it) keeps the runtime folder it was handed, a test's own,
// instead of making one that the kill would leave behind.
constexpr const char* TEST_RUNTIME_ENV = "OSTREL_TEST_RUNTIME";

}  // namespace

std::filesystem::path fresh_runtime_for_process() {
    // Never destroyed: the exit hooks read it after static destructors have run.
    static const std::filesystem::path* made = [] {
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        const char* parents = std::getenv(TEST_RUNTIME_ENV);
        if (xdg && *xdg && parents && *parents) return new std::filesystem::path(xdg);
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        static const pid_t maker = ::getpid();
        const auto remove = [] {
            // A forked child that ends through exit() leaves its parent's folder alone.
            if (::getpid() != maker) return;
            std::error_code ec;
            std::filesystem::remove_all(*made, ec);
        };
        // Also when the process ends without destructors.
        at_process_exit(remove);
        std::atexit(+remove);
        setenv(TEST_RUNTIME_ENV, tmpl.c_str(), 1);
        return new std::filesystem::path(tmpl);
    }();
    setenv("XDG_RUNTIME_DIR", made->c_str(), 1);
    return *made;
}

std::filesystem::path use_own_runtime() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return xdg;
    return fresh_runtime_for_process();
}

void RootTest::SetUp() {
    set_root_for_tests(dir_.path());
    runtime_env_.emplace("XDG_RUNTIME_DIR", runtime_.path().string());
}

namespace {

std::filesystem::path shipped_config() {
    return std::filesystem::path(OSTREL_SOURCE_DIR) / "assets" / "config.json";
}

std::optional<std::string>& shipped_bytes() {
    static auto* bytes = new std::optional<std::string>();  // read at exit: never destroyed
    return *bytes;
}

}  // namespace

void keep_shipped_files_in_view() {
    std::error_code ec;
    if (std::filesystem::is_regular_file(shipped_config(), ec)) shipped_bytes() = read_file(shipped_config());
}

int shipped_files_unchanged(int rc) {
    const std::optional<std::string>& before = shipped_bytes();
    if (!before || file_contents(shipped_config()) == *before) return rc;
    std::fprintf(stderr, "A test of this run wrote into the source tree: %s changed (tests load a copy).\n",
                 shipped_config().c_str());
    return 1;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, std::string> files_under(const std::filesystem::path& dir, TreeEntries entries) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return out;
    // lexically_relative, not fs::relative: a world change's harness takes thousands of these.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = e.path().lexically_relative(dir).string();
        const auto type = e.symlink_status().type();
        if (type == fs::file_type::regular)
            out[rel] = read_file(e.path());
        else if (entries == TreeEntries::all && type == fs::file_type::symlink)
            out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (entries == TreeEntries::all && type == fs::file_type::directory)
            out[rel] = "dir";
    }
    return out;
}

std::string file_contents(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) ? read_file(p) : std::string("(no file)");
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace ostrel::testing
