/*
 * Words the advice in the engine's messages to suit the front the user sits at. One process-wide
 * atomic holds the front; each function reads it when called, so a text made before set_front gets
 * the window's wording. Some results are whole sentences and others fragments that continue a
 * caller's text, which decides their capitals and full stops.
 */
#include "ostrel/config/setup_advice.hpp"

#include <atomic>

namespace ostrel::setup_advice {

namespace {

std::atomic<Front> current{Front::window};

// The Qt window's setup guide installs Java, the server and the EULA; from the other fronts the
// streamer reaches it by starting that window once.
constexpr const char* GUIDE_ELSEWHERE = "start OSTREL once: its setup guide installs the server";

}  // namespace

// Relaxed order is enough: the value stands alone, and no other data is published along with it.
void set_front(Front front) { current.store(front, std::memory_order_relaxed); }

Front front() { return current.load(std::memory_order_relaxed); }

std::string server_step() {
    if (front() == Front::window) return "Open the setup guide (Account & updates) and run the Server step.";
    return "Set up the server: " + std::string(GUIDE_ELSEWHERE) +
           " (or put minecraft.rcon_password in config.json).";
}

std::string paper_jar() {
    // The same advice as server_step, but as a fragment: it follows a colon, so it has no capital
    // and no full stop.
    if (front() == Front::window) return "open the setup guide (Account & updates) and run the Server step";
    return GUIDE_ELSEWHERE;
}

std::string eula(const std::filesystem::path& eula_file) {
    if (front() == Front::window) return "open the setup guide (Account & updates)";
    return "read https://aka.ms/MinecraftEULA, then set eula=true in " + eula_file.string();
}

std::string java() {
    if (front() == Front::window)
        return "open the setup guide (Account & updates) and click Install what Velmora needs";
    // The window has returned above, so this choice is between the Tk program's command and the
    // console's.
    const char* check = front() == Front::tk ? "ostrel-cli java-check" : "OSTREL java-check";
    return "install a 64-bit Java 21 or newer (" + std::string(check) + " lists where it looked)";
}

std::string survival_first() {
    if (front() == Front::window) return "start Survival Velmora once (or run its setup guide)";
    return GUIDE_ELSEWHERE;
}

namespace {

// The one of three wordings that belongs to the current front.
std::string in_front_words(const char* window, const char* tk, const char* console) {
    // The window case breaks out to the final return, which also gives a value outside the enum a
    // wording.
    switch (front()) {
        case Front::tk: return tk;
        case Front::console: return console;
        case Front::window: break;
    }
    return window;
}

}  // namespace

std::string resume_step() {
    return in_front_words("click 'Resume interactions'", "click 'Resume spawning and gifts'", "type resume");
}

std::string connect_step() { return in_front_words("click 'Connect'", "click 'Connect to TikTok'", "type connect"); }

}  // namespace ostrel::setup_advice
