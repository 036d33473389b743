#include "ostrel/util/fault.hpp"

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace ostrel::fault {

namespace {

// A real-time signal neither glibc (SIGRTMIN itself and the two below it) nor Qt uses.
constexpr int CAPTURE_OFFSET = 7;
int capture_sig = 0;  // set once before any handler can run
int crash_fd = -1;
// A second copy of the report, into a file made at the fault (also_report_faults_in).
char extra_path[4096] = {};
int extra_fd = -1;
// The program's GNU build id in hex, read once before any fault: a report names its program by it
// too, so the program is found again when its file (a test's copy) is gone.
char build_id_hex[2 * 64 + 1] = {};

constexpr int MAX_FRAMES = 64;

// The watchdog's capture: one at a time (capture_mu), handed over through cap_state.
enum CaptureState : int { IDLE, REQUESTED, WRITING, DONE };
std::atomic<int> cap_state{IDLE};
std::atomic<pid_t> cap_target{0};
void* cap_frames[MAX_FRAMES];
int cap_count = 0;
std::mutex capture_mu;

// The fault handler's dump of another thread: that thread writes its own stack to crash_fd.
std::atomic<pid_t> dump_target{0};
std::atomic<int> dump_done{0};
std::atomic<int> faulting{0};

pid_t raw_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// --- async-signal-safe output -------------------------------------------------------------------
void put_to(int fd, const char* s, std::size_t n) {
    while (n > 0 && fd >= 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}
void put(const char* s, std::size_t n) {
    put_to(crash_fd, s, n);
    put_to(extra_fd, s, n);
}
void put(const char* s) { put(s, std::strlen(s)); }
void put_num(long v) {
    char buf[24];
    int i = sizeof buf;
    const bool neg = v < 0;
    unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u > 0 && i > 1);
    if (neg) buf[--i] = '-';
    put(buf + i, sizeof buf - static_cast<std::size_t>(i));
}
void put_thread_name_self() {
    char name[17] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    put(name);
}
void sleep_ms(long ms) {
    timespec ts{0, ms * 1'000'000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const char* fault_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "Segmentation fault (SIGSEGV)";
        case SIGBUS:
            return "Bus error (SIGBUS)";
        case SIGILL:
            return "Illegal instruction (SIGILL)";
        case SIGFPE:
            return "Floating-point exception (SIGFPE)";
        case SIGABRT:
            return "Aborted (SIGABRT)";
        default:
            return "Fatal signal";
    }
}

void write_own_stack() {
    void* frames[MAX_FRAMES];
    const int n = ::backtrace(frames, MAX_FRAMES);
    // The first entries are this handler and the signal trampoline; they stay (they show where the
    // capture began), the listing is short anyway.
    for (int fd : {crash_fd, extra_fd})
        if (fd >= 0) ::backtrace_symbols_fd(frames, n, fd);
}

// The other threads: their ids and names from /proc/self/task, read with raw system calls, and
// each one's stack when it answers the capture signal within a short bound.
void dump_other_threads(pid_t self) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buf[4096];
    int shown = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            struct Entry {
                unsigned long long ino;
                long long off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* e = reinterpret_cast<const Entry*>(buf + off);
            off += e->reclen;
            if (e->name[0] < '0' || e->name[0] > '9') continue;
            long tid = 0;
            for (const char* p = e->name; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
            if (tid == self || ++shown > 64) continue;
            put("\nThread ");
            put_num(tid);
            put(" \"");
            char path[64] = "/proc/self/task/";
            std::size_t len = std::strlen(path);
            for (const char* p = e->name; *p && len < sizeof path - 6; ++p) path[len++] = *p;
            std::memcpy(path + len, "/comm", 6);
            const int comm = ::open(path, O_RDONLY | O_CLOEXEC);
            if (comm >= 0) {
                char name[32];
                const ssize_t r = ::read(comm, name, sizeof name);
                ::close(comm);
                if (r > 0) put(name, static_cast<std::size_t>(name[r - 1] == '\n' ? r - 1 : r));
            }
            put("\":\n");
            dump_done.store(0);
            dump_target.store(static_cast<pid_t>(tid));
            if (::syscall(SYS_tgkill, ::getpid(), tid, capture_sig) == 0) {
                for (int i = 0; i < 200 && !dump_done.load(); ++i) sleep_ms(1);
            }
            if (!dump_done.load()) put("(no stack)\n");
            dump_target.store(0);
        }
    }
    ::close(dir);
}

// Not installed in a sanitizer build (see install_fault_handler).
[[maybe_unused]] void fault_handler(int sig, siginfo_t*, void*) {
    const pid_t self = raw_tid();
    // A second thread faulting while the first writes waits for the process to end.
    if (faulting.exchange(1) != 0) {
        for (;;) sleep_ms(100);
    }
    if (extra_path[0]) {
        extra_fd = ::open(extra_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Which program this was: the report's file is named by pid only.
        char exe[4096];
        const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe);
        put_to(extra_fd, "Program: ", 9);
        if (len > 0) put_to(extra_fd, exe, static_cast<std::size_t>(len));
        put_to(extra_fd, "\n", 1);
        if (build_id_hex[0]) {
            put_to(extra_fd, "Build ID: ", 10);
            put_to(extra_fd, build_id_hex, std::strlen(build_id_hex));
            put_to(extra_fd, "\n", 1);
        }
    }
    put("\n===== Fatal fault: ");
    put(fault_name(sig));
    put(" =====\nThread ");
    put_num(self);
    put(" \"");
    put_thread_name_self();
    put("\" (the faulting thread), most recent call first:\n");
    write_own_stack();
    dump_other_threads(self);
    put("\n");
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void capture_handler(int) {
    const int saved = errno;
    const pid_t self = raw_tid();
    if (dump_target.load() == self) {
        write_own_stack();
        dump_done.store(1);
    }
    int expected = REQUESTED;
    if (cap_target.load() == self && cap_state.compare_exchange_strong(expected, WRITING)) {
        cap_count = ::backtrace(cap_frames, MAX_FRAMES);
        cap_state.store(DONE);
    }
    errno = saved;
}

std::once_flag capture_once;

void install_capture_once() {
    std::call_once(capture_once, [] {
        void* warm[4];
        (void)::backtrace(warm, 4);  // loads the unwinder now, outside any handler
        capture_sig = SIGRTMIN + CAPTURE_OFFSET;
        struct sigaction sa {};
        sa.sa_handler = capture_handler;
        sa.sa_flags = SA_RESTART | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(capture_sig, &sa, nullptr);
    });
}

// The main program's NT_GNU_BUILD_ID note, in hex, into build_id_hex (left empty without one).
void read_build_id() {
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) -> int {
            // The first object is the main program.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const char* at = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                const char* end = at + ph.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
                    const char* name = at + sizeof(ElfW(Nhdr));
                    const char* desc = name + ((note->n_namesz + 3) & ~3u);
                    if (desc + note->n_descsz > end) break;
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                        note->n_descsz * 2 < sizeof build_id_hex) {
                        static const char hex[] = "0123456789abcdef";
                        for (unsigned k = 0; k < note->n_descsz; ++k) {
                            const auto b = static_cast<unsigned char>(desc[k]);
                            build_id_hex[2 * k] = hex[b >> 4];
                            build_id_hex[2 * k + 1] = hex[b & 15];
                        }
                        build_id_hex[2 * note->n_descsz] = '\0';
                        return 1;
                    }
                    at = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        nullptr);
}

struct AltStack {
    void* mem = nullptr;
    std::size_t size = 0;
    ~AltStack() {
        if (!mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(mem, size);
    }
};

}  // namespace

void install_stack_capture() { install_capture_once(); }

void install_fault_handler(int fd) {
    install_capture_once();
    enable_alt_signal_stack();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own handlers report these faults.
    (void)fd;
#else
    crash_fd = fd;
    struct sigaction sa {};
    sa.sa_sigaction = fault_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &sa, nullptr);
#endif
}

void also_report_faults_in(const std::string& folder) {
    if (folder.empty()) return;
    const std::string path = folder + "/fault-" + std::to_string(::getpid()) + ".txt";
    if (path.size() >= sizeof extra_path) return;
    std::memcpy(extra_path, path.c_str(), path.size() + 1);
    if (!build_id_hex[0]) read_build_id();
    if (crash_fd < 0) install_fault_handler(-1);
}

void report_faults_where_asked() {
    if (const char* dir = std::getenv("VELMORA_FAULT_DIR"); dir && *dir) also_report_faults_in(dir);
}

void enable_alt_signal_stack() {
    thread_local AltStack alt;
    if (alt.mem) return;
    const std::size_t size = 64 * 1024;
    void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t st{};
    st.ss_sp = mem;
    st.ss_size = size;
    if (::sigaltstack(&st, nullptr) != 0) {
        ::munmap(mem, size);
        return;
    }
    alt.mem = mem;
    alt.size = size;
}

pid_t current_tid() { return raw_tid(); }

std::optional<std::vector<std::string>> capture_stack(pid_t tid, double wait_s) {
    if (tid <= 0 || tid == raw_tid()) return std::nullopt;
    install_capture_once();
    std::lock_guard lock(capture_mu);
    cap_target.store(tid);
    cap_state.store(REQUESTED);
    if (::syscall(SYS_tgkill, ::getpid(), tid, capture_sig) != 0) {
        cap_state.store(IDLE);
        return std::nullopt;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    while (cap_state.load() != DONE) {
        if (std::chrono::steady_clock::now() > end) {
            int expected = REQUESTED;
            if (cap_state.compare_exchange_strong(expected, IDLE)) return std::nullopt;
            // The handler is writing right now: its end is a few microseconds away.
            while (cap_state.load() != DONE) std::this_thread::yield();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Leave out the handler and the signal trampoline.
    std::vector<std::string> out;
    const int skip = cap_count > 2 ? 2 : 0;
    char** names = ::backtrace_symbols(cap_frames + skip, cap_count - skip);
    for (int i = 0; names && i < cap_count - skip; ++i) out.push_back(readable_frame(names[i]));
    std::free(names);
    cap_state.store(IDLE);
    return out;
}

std::string readable_frame(const std::string& raw) {
    const auto open = raw.find('(');
    const auto close = raw.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return raw;
    const std::string inside = raw.substr(open + 1, close - open - 1);
    const auto plus = inside.rfind('+');
    const std::string symbol = inside.substr(0, plus);
    const std::string offset = plus == std::string::npos ? std::string() : inside.substr(plus);
    if (symbol.empty()) return raw;
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : symbol;
    std::free(demangled);
    return name + offset;
}

}  // namespace ostrel::fault
