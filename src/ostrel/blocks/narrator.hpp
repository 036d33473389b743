#pragma once

// The block narrator: a voice says the winning block's name once per round ("Diamond Ore"). Each
// name is rendered once by a speech program into a WAV file of a cache folder and then played
// through the program's own sound output, so the streaming software's desktop capture carries it.
// say() returns at once; the rendering and playing run on a "narrator" thread of their own, and
// nothing of the narrator reaches its caller (every outcome ends in log lines and `done`).
//
//   narrator::say("Diamond Ore", 80.0, state_dir / "narrator");
//
// The speech engines are an ordered list: on Windows the two PowerShell voices (classic, then
// Windows 10/11), on this platform espeak-ng. Tests hand in their own list, PATH and sound board.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::sounds {
class Engine;
class SoundBoard;
}  // namespace ostrel::sounds

namespace ostrel::blocks::narrator {

// One speech engine: its label in the log, the program (looked up in PATH) and its arguments for
// an output path and a spoken text; `voice` names the voice when the program prints no "VOICE " line.
struct TtsEngine {
    std::string label;
    std::string program;
    std::function<std::vector<std::string>(const std::string& out, const std::string& text)> args;
    std::string voice;
};

// "classic" and "Windows 10/11": "powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass
// -Command <script>".
std::vector<TtsEngine> windows_engines();
// This platform's stand-in: "espeak-ng -v en-us+m3 -w <out> <text>".
std::vector<TtsEngine> platform_engines();

struct Config {
    std::vector<TtsEngine> engines = platform_engines();
    std::optional<std::string> path;  // the PATH the programs are looked up in; none: the process's
    double timeout_s = 30.0;
    double heard_wait = 1.0;
    std::function<std::shared_ptr<sounds::SoundBoard>()> board;  // empty: the installed board
    std::optional<std::filesystem::path> ready_dir;              // none: ROOT/narrator_voice
};
// The configuration every later say() takes (tests); config() is a copy of the current one.
void configure(Config c);
Config config();

// The cache file name: lower case, runs outside a-z0-9 as "_", trimmed of "_", "block" when empty,
// ".wav" appended ("Diamond Ore" -> "diamond_ore.wav").
std::string wav_name(std::string_view text);
// What is spoken: only ASCII letters, digits and blanks, the first 40 characters, "block" when empty.
std::string spoken_text(std::string_view text);
// A PowerShell single-quoted literal: the text between single quotes, each ' doubled.
std::string ps_quote(std::string_view v);
std::string sapi_script(const std::string& out, const std::string& text);
std::string onecore_script(const std::string& out, const std::string& text);

// Runs one engine for (output path, spoken text): (standard output, standard error), or (an empty
// text, the error's text) when it cannot start, times out or fails otherwise. Never throws.
std::pair<std::string, std::string> run_ps(const Config& c, const TtsEngine& engine, const std::string& out,
                                           const std::string& text);
// A usable voice file for `text` (ready-made, cached, or rendered now), or none (logged). Call
// with the narrator's lock held (say() does). File-system errors pass through.
std::optional<std::filesystem::path> wav(const Config& c, const std::filesystem::path& folder,
                                         const std::string& text);
// Whether the engine's output started taking the sound `pid` within `wait` seconds.
bool heard(const sounds::Engine& engine, int pid, double wait);

// Speaks `text` at `volume_pct` on a thread of its own; `done` gets the final play id (0: nothing
// was heard) when that thread ends. Returns at once; never throws.
void say(std::string text, double volume_pct, std::filesystem::path folder,
         std::function<void(int)> done = {});

}  // namespace ostrel::blocks::narrator
