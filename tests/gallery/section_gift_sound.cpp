// The gift editor's sound section: "Rose" with a chosen sound, the all-sounds panel open on a
// stored device the system no longer lists, and the confirmation of a save; and "GG", whose stored
// file cannot be decoded, with the panel folded.

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdint>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "gallery.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/sound/sounds.hpp"
#include "sample_data.hpp"
#include "still_services.hpp"

namespace ostrel::gallery {

namespace {

namespace g = qtui::gifts;

// Half a second of silence as a 16-bit stereo WAV at 48 kHz.
void write_silence(const std::filesystem::path& file) {
    // Half a second is 24000 frames of 4 bytes each (two channels of 16 bits), which makes 96000
    // bytes.
    const std::uint32_t data = 48000 / 2 * 4;
    std::ofstream out(file, std::ios::binary);
    // Both helpers write the value's bytes as they lie in memory. WAV fields are little-endian, so
    // the header comes out right only on a little-endian machine.
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of remaining header plus 96000 of
    // samples give 96036, for a file of 96044 bytes.
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, two channels, the sample rate, 192000 bytes per
    // second, 4 bytes per frame and 16 bits per sample. These must agree with the data size
    // computed above.
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(data);
    const std::string zeros(data, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// Prepares everything the page reads, in order: catalogue, sound files, configuration, services,
// then the sound board over the same folder.
struct SoundData : QObject {
    explicit SoundData(QObject* parent) : QObject(parent) {
        state = dir.path().toStdString();
        testing::write_sample_catalog(state, {{5655, "Rose"}, {6064, "GG"}, {5827, "Galaxy"}}, 1);
        std::filesystem::create_directories(state / "sounds");
        write_silence(state / "sounds" / "airhorn-3f2a9c01b7.wav");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the board loads it. It has no valid header after the first four letters, so decoding
        // fails.
        std::ofstream(state / "sounds" / "broken-0000000000.wav") << "RIFF and nothing else";
        Json cfg = testing::shipped_actions_with(
            Json::parse(R"({"Rose": "totem", "GG": "golden_apples", "Galaxy": "god_kit"})"));
        // The sound entries use lower-case gift names ("rose"), while the assignments above use
        // "Rose". The file names must match those written to the sounds folder.
        cfg["sounds"] = Json::parse(R"({"master": 65, "muted": false, "device": "USB Headset",
            "gifts": {"rose": {"file": "airhorn-3f2a9c01b7.wav", "original": "Air horn (loud).wav",
                               "volume": 72, "enabled": true},
                      "gg": {"file": "broken-0000000000.wav", "original": "applause.mp3",
                             "volume": 100, "enabled": false}}})");
        services = std::make_unique<testing::StillServices>(std::make_shared<const Json>(cfg), state);
        board = sounds::install(*services->cfg, state, std::make_shared<sounds::ManualAudioBackend>());
        // Waits at most ten seconds for the preload, so that the page is built after the good and
        // the broken file have been tried.
        board->wait_preloaded(std::chrono::seconds(10));
    }
    QTemporaryDir dir;
    std::filesystem::path state;
    std::unique_ptr<testing::StillServices> services;
    std::shared_ptr<sounds::SoundBoard> board;
};

void build(QWidget* parent, bool rose) {
    auto* data = new SoundData(parent);
    auto* page = new g::GiftsPage(*data->services);
    // A fixed list keeps the picture independent of the machine's devices. It leaves out the
    // stored "USB Headset" on purpose, which gives the missing device case.
    page->list_outputs = [] { return std::vector<std::string>{"Speakers (Realtek Audio)", "Stream Mix"}; };
    // Drops any entries the box already holds from before the list was replaced.
    page->snd_dev->clear();
    auto* lay = qtui::widgets::vbox(parent);
    lay->addWidget(page);
    const QString key = rose ? "Rose" : "GG";
    // The gift must be selected first, since the panel and the note below belong to the gift in
    // the editor.
    page->view->setCurrentIndex(page->model->index(page->model->row_of(key)));
    if (rose) {
        page->_snd_more();
        page->_snd_note("Sound saved. It plays when this gift's action happens.");
    }
}

GallerySection gift_sound{
    {"gift_sound", {1440, 1150}, [](QWidget* p, const qtui::theme::ThemeTable&) { build(p, true); }, {}, {}}};
GallerySection gift_sound_problem{{"gift_sound_problem",
                                   {1440, 1000},
                                   [](QWidget* p, const qtui::theme::ThemeTable&) { build(p, false); },
                                   {},
                                   {}}};

}  // namespace
}  // namespace ostrel::gallery
