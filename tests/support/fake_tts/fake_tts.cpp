// Stand-ins for the speech programs the block narrator runs, built twice: as "powershell" (reads
// the -Command script, takes the output path from the single-quoted literal after
// "SetOutputToWaveFile(" or "File]::Create(", writes a WAV file and prints "VOICE Fake Male") and as
// "espeak-ng" (writes a WAV file at the -w path and prints nothing). The file named by the
// environment variable FAKE_TTS_CONTROL holds one line per engine ("classic", "onecore",
// "espeak"): "<engine> <bytes> [fail|hang]"; an engine without a line writes 4,000 bytes.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A 16-bit stereo 44.1 kHz PCM WAV file of exactly `bytes` bytes (at least its 44-byte header).
void write_wav(const std::string& path, long bytes) {
    const long data = bytes > 44 ? (bytes - 44) / 4 * 4 : 0;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(static_cast<std::uint32_t>(36 + data));
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(static_cast<std::uint32_t>(data));
    for (long i = 0; i < data / 2; ++i) u16(static_cast<std::uint16_t>((i % 50) * 300));
    for (long i = 44 + data; i < bytes; ++i) f.put('\0');  // pad to the exact size asked for
}

struct Behaviour {
    long bytes = 4000;
    std::string mode;  // "", "fail" or "hang"
};

Behaviour behaviour(const std::string& engine) {
    Behaviour b;
    const char* control = std::getenv("FAKE_TTS_CONTROL");
    if (!control) return b;
    std::ifstream in(control);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name != engine) continue;
        words >> b.bytes >> b.mode;
    }
    return b;
}

// The single-quoted literal after `marker`, its doubled quotes undone.
std::string literal_after(const std::string& script, const std::string& marker) {
    auto at = script.find(marker);
    if (at == std::string::npos) return {};
    std::size_t i = at + marker.size();
    if (i >= script.size() || script[i] != '\'') return {};
    std::string out;
    for (++i; i < script.size(); ++i) {
        if (script[i] == '\'') {
            if (i + 1 < script.size() && script[i + 1] == '\'') {
                out += '\'';
                ++i;
            } else {
                break;
            }
        } else {
            out += script[i];
        }
    }
    return out;
}

int act(const std::string& engine, const std::string& out, bool voice_line) {
    const Behaviour b = behaviour(engine);
    if (b.mode == "hang") std::this_thread::sleep_for(std::chrono::hours(1));
    if (b.mode == "fail") {
        std::cerr << engine << " voices are missing\n";
        return 1;
    }
    if (!out.empty()) write_wav(out, b.bytes);
    if (voice_line) std::cout << "VOICE Fake Male\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string self = argv[0];
    if (self.size() >= 9 && self.compare(self.size() - 9, 9, "espeak-ng") == 0) {
        std::string out;
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-w") out = args[i + 1];
        return act("espeak", out, false);
    }
    std::string script;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-Command") script = args[i + 1];
    const bool classic = script.find("System.Speech") != std::string::npos;
    const std::string out =
        classic ? literal_after(script, "SetOutputToWaveFile(") : literal_after(script, "File]::Create(");
    return act(classic ? "classic" : "onecore", out, true);
}
