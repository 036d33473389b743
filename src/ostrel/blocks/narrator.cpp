/*
 * Turns a block name into speech and plays it through the sound board. say() copies the
 * configuration and starts a detached thread, where run() asks wav() for a sound file, decodes it
 * and plays it, reopening the output once if no sound is taken. wav() prefers a ready-made file,
 * then a cached one, and otherwise tries the speech engines in order through run_ps(). Rendering
 * happens under one lock shared by all narrator threads, which also guards the flag for logging
 * the voice; the configuration has a lock of its own.
 */
#include "ostrel/blocks/narrator.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ostrel/blocks/plugin_text.hpp"
#include "ostrel/platform/process.hpp"
#include "ostrel/sound/sounds.hpp"
#include "ostrel/util/errors.hpp"
#include "ostrel/util/log.hpp"
#include "ostrel/util/paths.hpp"
#include "ostrel/util/pyvalue.hpp"
#include "ostrel/util/text.hpp"

namespace ostrel::blocks::narrator {

namespace {

const log::Logger logger("app");

// Without this lock, two threads saying the same name could delete or overwrite each other's cache
// file. The second one waits instead and then finds the finished file.
std::mutex& render_lock() {
    static std::mutex mu;
    return mu;
}
bool voice_logged = false;  // under render_lock()

// Separate from the render lock, so reading the configuration in say() never waits for a speech
// program that may take many seconds.
std::mutex& config_mu() {
    static std::mutex mu;
    return mu;
}
// Touch the returned reference only with config_mu() held; config() hands out a copy for that
// reason.
Config& current() {
    static Config c;
    return c;
}

// The comparison is strict, so exactly 1000 bytes is still too small. This rejects an empty file
// or a bare WAV header left by an engine that failed.
constexpr std::size_t VALID_BYTES = 1000;  // a file counts only above this size

// The error code makes a missing file a plain "no" instead of an exception. file_size is reached
// only for a regular file.
bool usable(const std::filesystem::path& p) {
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::is_regular_file(st)) return false;
    return std::filesystem::file_size(p) > VALID_BYTES;
}

std::vector<std::string> powershell_args(const std::string& script) {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script};
}

// The program in the folders of `path`, in order; none when no folder holds it as an executable.
std::optional<std::string> find_program(const std::string& program, const std::string& path) {
    // With `<=`, the empty entry after a trailing colon is visited too, and an empty PATH still
    // tries one folder. "/a::/b" gives "/a", "." and "/b", as an empty entry means the current
    // folder.
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t colon = std::min(path.find(':', start), path.size());
        std::string dir = path.substr(start, colon - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        // access() also grants X_OK on folders that can be searched, so the file type has to be
        // checked as well.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
            return candidate;
        start = colon + 1;
    }
    return std::nullopt;
}

std::shared_ptr<sounds::SoundBoard> board_of(const Config& c) {
    return c.board ? c.board() : sounds::board();
}

std::string failed_or(const std::shared_ptr<sounds::SoundBoard>& b, const char* fallback) {
    const auto e = b->engine();
    std::string f = e ? e->failed() : std::string();
    return f.empty() ? fallback : f;
}

// Returns the play id, or 0 when no file could be made or the output took no sound. Exceptions end
// here as log lines.
int run(const Config& c, const std::string& text, double volume_pct, const std::filesystem::path& folder) {
    int pid = 0;
    try {
        std::optional<std::filesystem::path> file;
        {
            // Held only while the file is found or rendered. Decoding and the wait in heard() run
            // without it, so they do not hold up another name.
            std::lock_guard lock(render_lock());
            file = wav(c, folder, text);
        }
        // wav() has already logged why there is no file.
        if (!file) return 0;
        const auto b = board_of(c);
        if (!b) {
            logger.warning("Block narrator: the sound output is not ready");
            return 0;
        }
        const sounds::Clip clip = sounds::decode(*file);
        // Percent to a factor from 0 to 1: 80 gives 0.8, and 150 is held at 1.0.
        const double gain = std::clamp(volume_pct / 100.0, 0.0, 1.0);
        pid = b->engine()->play("narrator", clip, gain);
        // An id alone does not prove sound, because a stuck device may accept the clip and never
        // pull from it. An id of 0 skips the retry.
        if (pid != 0 && !heard(*b->engine(), pid, c.heard_wait)) {
            logger.warning(
                "Block narrator: the sound output did not play \"%s\"; reopening it and saying it again",
                text);
            b->reopen();
            // The engine is fetched again from the board after reopen(), not kept from before.
            // With both waits used up, this takes about twice heard_wait.
            pid = b->engine()->play("narrator", clip, gain);
            if (pid != 0 && !heard(*b->engine(), pid, c.heard_wait)) {
                logger.warning("Block narrator: the sound output still plays nothing (%s)",
                               failed_or(b, "device stuck"));
                // Makes the caller see 0, and leads on to the warning below as well.
                pid = 0;
            }
        }
        if (pid != 0) {
            logger.info("Block narrator: \"%s\" (volume %d %%)", text,
                        static_cast<std::int64_t>(py::round_half_even(volume_pct)));
        } else if (volume_pct > 0) {
            logger.warning("Block narrator: no sound output (%s)", failed_or(b, "device not available"));
        }
    } catch (const std::exception& e) {
        logger.warning("Block narrator failed: %s", e.what());
    } catch (...) {
        logger.warning("Block narrator failed: %s", "unknown error");
    }
    return pid;
}

}  // namespace

// wav() tries these in order, so the second runs only if the first leaves no usable file. The
// voice names are empty because both scripts print a "VOICE " line.
std::vector<TtsEngine> windows_engines() {
    return {
        {"classic", "powershell",
         [](const std::string& out, const std::string& text) {
             return powershell_args(sapi_script(out, text));
         },
         ""},
        {"Windows 10/11", "powershell",
         [](const std::string& out, const std::string& text) {
             return powershell_args(onecore_script(out, text));
         },
         ""},
    };
}

std::vector<TtsEngine> platform_engines() {
    // The spoken text holds only ASCII letters, digits and blanks (spoken_text), so it never reads
    // as an option.
    return {{"espeak-ng", "espeak-ng",
             [](const std::string& out, const std::string& text) {
                 return std::vector<std::string>{"-v", "en-us+m3", "-w", out, text};
             },
             "en-us+m3"}};
}

void configure(Config c) {
    std::lock_guard lock(config_mu());
    current() = std::move(c);
}

Config config() {
    std::lock_guard lock(config_mu());
    return current();
}

// A gap is only remembered and is written as "_" when the next kept character arrives. That merges
// runs and leaves none at either end: " Oak--Log! " becomes "oak_log.wav". Names that differ only
// in case or punctuation share one file.
std::string wav_name(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char ch : py_lower(text)) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        if (ok) {
            if (gap && !out.empty()) out += '_';
            out += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    if (out.empty()) out = "block";
    return out + ".wav";
}

std::string spoken_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
        if (ok) out += c;
        // Counts the kept characters, not those read, so dropped symbols do not shorten the
        // speech.
        if (out.size() == 40) break;
    }
    return out.empty() ? "block" : out;
}

// Inside single quotes PowerShell expands nothing, and a doubled quote stands for one: it's
// becomes 'it''s'. Both scripts depend on this for the path and the text.
std::string ps_quote(std::string_view v) {
    std::string out = "'";
    for (char c : v) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// Asks for a male voice, ignoring a failure, and then prefers an enabled voice with "David" in its
// name. The output file must be set before Speak, and Dispose comes last to release it. wav()
// reads the "VOICE " line for the log.
std::string sapi_script(const std::string& out, const std::string& text) {
    return "Add-Type -AssemblyName System.Speech; $s = New-Object System.Speech.Synthesis.SpeechSynthesizer; "
           "try { "
           "$s.SelectVoiceByHints([System.Speech.Synthesis.VoiceGender]::Male) } catch {}; foreach ($v in "
           "$s.GetInstalledVoices()) { if ($v.Enabled -and $v.VoiceInfo.Name -like '*David*') { "
           "$s.SelectVoice($v.VoiceInfo.Name) } }; $s.Rate = 0; $s.SetOutputToWaveFile(" +
           ps_quote(out) + "); $s.Speak(" + ps_quote(text) +
           "); Write-Output ('VOICE ' + $s.Voice.Name + ' ' + $s.Voice.Gender); $s.Dispose()";
}

// PowerShell cannot await a WinRT operation directly, so the script finds the generic AsTask
// method by reflection, binds it to the stream type and waits on the task. The voice is an English
// male one, else any male one, else the default. Wait(-1) has no limit of its own; the time limit
// comes from run_ps().
std::string onecore_script(const std::string& out, const std::string& text) {
    return "Add-Type -AssemblyName System.Runtime.WindowsRuntime; $m = "
           "[System.WindowsRuntimeSystemExtensions]"
           ".GetMethods() | Where-Object { $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and "
           "$_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' } | Select-Object -First 1; "
           "[Windows.Media.SpeechSynthesis.SpeechSynthesizer,Windows.Media.SpeechSynthesis,ContentType="
           "WindowsRuntime] | Out-Null; $s = New-Object Windows.Media.SpeechSynthesis.SpeechSynthesizer; "
           "$all = "
           "[Windows.Media.SpeechSynthesis.SpeechSynthesizer]::AllVoices; $v = $all | Where-Object { "
           "$_.Gender -eq "
           "'Male' -and $_.Language -like 'en*' } | Select-Object -First 1; if (-not $v) { $v = $all | "
           "Where-Object { $_.Gender -eq 'Male' } | Select-Object -First 1 }; if ($v) { $s.Voice = $v }; $op "
           "= "
           "$s.SynthesizeTextToStreamAsync(" +
           ps_quote(text) +
           "); $t = "
           "$m.MakeGenericMethod([Windows.Media.SpeechSynthesis.SpeechSynthesisStream]).Invoke($null, "
           "@($op)); $t.Wait(-1) | Out-Null; $st = $t.Result; $rs = "
           "[System.IO.WindowsRuntimeStreamExtensions]::AsStreamForRead($st); $fs = "
           "[System.IO.File]::Create(" +
           ps_quote(out) +
           "); $rs.CopyTo($fs); $fs.Close(); $rs.Close(); Write-Output ('VOICE ' + $s.Voice.DisplayName + ' "
           "' + "
           "$s.Voice.Gender)";
}

std::pair<std::string, std::string> run_ps(const Config& c, const TtsEngine& engine, const std::string& out,
                                           const std::string& text) {
    try {
        const char* env = std::getenv("PATH");
        // A configured path replaces the environment's PATH entirely rather than adding to it.
        const std::string path = c.path ? *c.path : (env ? env : "");
        const auto program = find_program(engine.program, path);
        if (!program) return {"", std::strerror(ENOENT)};
        std::vector<std::string> argv{*program};
        for (auto& a : engine.args(out, text)) argv.push_back(std::move(a));
        const platform::RunResult r = platform::run_captured(argv, c.timeout_s);
        if (!r.started) return {"", r.error};
        if (r.timed_out) return {"", "timed out after " + py::format("%g", {c.timeout_s}) + " seconds"};
        // The exit status is not passed on; wav() judges success by the file that was written.
        return {decode_utf8_replacing(r.out), decode_utf8_replacing(r.err)};
    } catch (const std::exception& e) {
        return {"", e.what()};
    }
}

std::optional<std::filesystem::path> wav(const Config& c, const std::filesystem::path& folder,
                                         const std::string& text) {
    const std::string name = wav_name(text);
    const std::filesystem::path ready = (c.ready_dir ? *c.ready_dir : ROOT() / "narrator_voice") / name;
    // Checked before the cache folder is made, so a ready-made voice needs no writable folder.
    if (usable(ready)) return ready;
    const std::filesystem::path cached = folder / name;
    if (usable(cached)) return cached;
    std::filesystem::create_directories(folder);
    if (!std::filesystem::is_directory(folder))
        throw std::filesystem::filesystem_error("cannot make the voice cache folder", folder,
                                                std::make_error_code(std::errc::not_a_directory));
    const std::string spoken = spoken_text(text);
    std::vector<std::string> entries;
    for (const auto& engine : c.engines) {
        // Clears what an earlier run or the previous engine left, so that the check after run_ps()
        // can only accept this engine's file.
        std::filesystem::remove(cached);
        const auto [out, err] = run_ps(c, engine, cached.string(), spoken);
        std::string voice;
        for (const auto& line : split_lines(out))
            if (line.rfind("VOICE ", 0) == 0) {
                // Skips the six characters of "VOICE ", leaving the name and gender.
                voice = py_strip(std::string_view(line).substr(6));
                break;
            }
        if (voice.empty()) voice = engine.voice;
        if (usable(cached)) {
            if (!voice_logged) {
                voice_logged = true;
                logger.info("Block narrator voice: %s (%s speech)", voice.empty() ? std::string("?") : voice,
                            engine.label);
            }
            return cached;
        }
        // The error output explains a failure best, then the normal output. The text is cut to 160
        // characters below to keep the joined warning readable.
        const std::string& detail = !err.empty() ? err : !out.empty() ? out : std::string("no output");
        entries.push_back(engine.label + ": " + first_chars(py_strip(detail), 160));
    }
    // The last engine may have left a file too small to count.
    std::filesystem::remove(cached);
    std::string joined;
    for (const auto& e : entries) joined += (joined.empty() ? "" : " | ") + e;
    logger.warning("Block narrator: Windows text-to-speech made no sound for %r (%s)", text, joined);
    return std::nullopt;
}

// Polls every 20 ms on the steady clock, so a change of the system time cannot stretch or cut the
// wait.
bool heard(const sounds::Engine& engine, int pid, double wait) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < wait) {
        if (engine.first_pull(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look catches a start during the final sleep, and gives a single check when `wait`
    // is 0.
    return engine.first_pull(pid).has_value();
}

void say(std::string text, double volume_pct, std::filesystem::path folder, std::function<void(int)> done) {
    try {
        // Copied on the calling thread, so a later configure() does not change a name already on
        // its way.
        Config c = config();
        std::thread t([c = std::move(c), text = std::move(text), volume_pct, folder = std::move(folder),
                       done = std::move(done)] {
            run_guarded_thread(logger, "narrator", [&] {
                const int pid = run(c, text, volume_pct, folder);
                if (done) done(pid);
            });
        });
        // Nobody joins this thread, so the lambda owns copies of all it needs and refers to
        // nothing on the caller's stack.
        t.detach();
    } catch (const std::exception& e) {
        // Reached when, for example, the system cannot start another thread; the caller still sees
        // no exception.
        logger.warning("Block narrator failed: %s", e.what());
    }
}

}  // namespace ostrel::blocks::narrator
