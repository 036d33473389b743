// The gift editor's sound section and the all-sounds panel. The section keeps no sound data: every
// value is read from and written to the sound board, which owns the "sounds" settings under its own
// lock (its preload and audio threads write problem texts while the page reads them).

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/gifts/gifts_page.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/sound/sounds.hpp"

namespace ostrel::qtui::gifts {

using widgets::button;
using widgets::hbox;
using widgets::label;
using widgets::vbox;

namespace {

constexpr int SAVE_DELAY_MS = 600;
constexpr int NOTE_LINES = 2;
// "&&" is how a button's text shows one "&"; a single one would make the next letter a shortcut.
const QString MORE_TEXT = QStringLiteral(" All sounds: volume && output");

QString pct(int v) { return QString::number(v) + "%"; }

std::string text_of(const Json& e, const char* key) {
    const auto it = e.find(key);
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number 0..100 from a setting, `d` when it is missing or not a number. A hand-edited file
// may hold 1e10, whose cast to int is undefined: the value is brought into the slider's range first.
int whole_of(const Json& e, const char* key, int d) {
    const auto it = e.find(key);
    if (it == e.end() || !it->is_number()) return d;
    return static_cast<int>(std::clamp(it->get<double>(), 0.0, 100.0));
}

QLabel* slider_label(const QString& text) {
    auto* l = label(text, "small");
    l->setFixedWidth(38);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// `text` as `l` shows it in `lines` lines of its width: cut after a word, with "…", when longer.
// Whole while the label has no laid-out width yet (its page not shown).
QString fit_lines(const QLabel* l, const QString& text, int lines) {
    const int room = l->contentsRect().width();
    if (text.isEmpty() || room <= 0 || !l->parentWidget() || !l->parentWidget()->isVisible()) return text;
    const QFontMetrics fm(l->font());
    const auto fits = [&](const QString& t) {
        return fm.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, t).height() <= lines * fm.lineSpacing();
    };
    if (fits(text)) return text;
    QString cut = text;
    for (int space = cut.lastIndexOf(u' '); space > 0; space = cut.lastIndexOf(u' ')) {
        cut.truncate(space);
        if (fits(cut + QStringLiteral("\u2026"))) return cut + QStringLiteral("\u2026");
    }
    return fm.elidedText(text, Qt::ElideRight, room);
}

// The note as it fits its place, from the whole text kept in its "whole" property; the whole
// text in the tip when cut.
void fit_note(QLabel* l) {
    const QString whole = l->property("whole").toString();
    const QString shown = fit_lines(l, whole, NOTE_LINES);
    if (l->text() != shown) l->setText(shown);
    l->setToolTip(shown == whole ? QString() : whole);
}

// Fits the note again once it has its width (shown, laid out, the window resized).
class NoteFit : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) fit_note(static_cast<QLabel*>(watched));
        return false;
    }
};

QSlider* percent_slider() {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(0, 100);
    return s;
}

}  // namespace

void GiftsPage::_build_sound(QVBoxLayout* fl) {
    auto* frame = new QFrame;
    frame->setObjectName("Subtle");
    auto* box = vbox(frame, {14, 12, 14, 12}, 10);

    auto* head = hbox(nullptr, {}, 8);
    head->addWidget(label("Sound effect", "field"));
    head->addStretch(1);
    snd_on = new QCheckBox("Play");
    snd_on->setToolTip("Play this gift's sound when its action happens");
    head->addWidget(snd_on);
    box->addLayout(head);

    snd_name = label("No sound", "muted");
    snd_name->setTextFormat(Qt::PlainText);  // a file name the streamer chose
    snd_name->setMinimumWidth(80);
    box->addWidget(snd_name);

    auto* btns = hbox(nullptr, {}, 8);
    snd_choose = button("Choose sound…", "secondary", "small");
    snd_choose->setToolTip("A .wav or .mp3 file (up to 30 s). It plays when this gift's action happens.");
    btns->addWidget(snd_choose, 1);
    snd_preview = button("▶ Preview", "secondary", "small");
    snd_preview->setToolTip("Play the sound now (nothing happens in Minecraft)");
    btns->addWidget(snd_preview, 1);
    box->addLayout(btns);

    // The answer to the buttons above, right under them: the editor scrolls, and a line further
    // down would be below the fold where Preview was pressed. Its place of two lines is kept and
    // never grows (a longer answer is cut, whole in the tip), so an answer moves nothing below it.
    snd_msg = label({}, "small", true);
    snd_msg->setTextFormat(Qt::PlainText);  // may carry a decoder's or the system's text
    // Room for two lines of the taller of its two styles: the error style's lines are higher.
    widgets::set_prop(snd_msg, "role", "error");
    const int error_line = snd_msg->fontMetrics().lineSpacing();
    widgets::set_prop(snd_msg, "role", "small");
    snd_msg->setFixedHeight(NOTE_LINES * std::max(error_line, snd_msg->fontMetrics().lineSpacing()));
    snd_msg->installEventFilter(new NoteFit(snd_msg));
    widgets::keep_place_when_hidden(snd_msg);
    snd_msg->hide();
    // The note and the link under it close together: both places stay when empty.
    auto* under = vbox(nullptr, {}, 2);
    under->addWidget(snd_msg);

    snd_remove = button("Remove sound", "link", "small");
    // Shown only where there is a sound to remove; its place is kept so nothing below moves.
    widgets::keep_place_when_hidden(snd_remove);
    under->addWidget(snd_remove, 0, Qt::AlignLeft);
    box->addLayout(under);

    auto* vol_row = hbox(nullptr, {}, 10);
    auto* vol_name = label("Volume", "small");
    vol_name->setFixedWidth(48);
    vol_row->addWidget(vol_name);
    snd_vol = percent_slider();
    snd_vol->setValue(100);
    vol_row->addWidget(snd_vol, 1);
    snd_vol_lbl = slider_label("100%");
    vol_row->addWidget(snd_vol_lbl);
    box->addLayout(vol_row);

    fl->addWidget(frame);
    snd_more = button("▸" + MORE_TEXT, "link", "small");
    fl->addWidget(snd_more, 0, Qt::AlignLeft);

    snd_global = new QFrame;
    snd_global->setObjectName("Subtle");
    auto* gbox = vbox(snd_global, {14, 12, 14, 12}, 10);
    auto* master_row = hbox(nullptr, {}, 10);
    auto* master_name = label("Master", "small");
    master_name->setFixedWidth(48);
    master_row->addWidget(master_name);
    snd_master = percent_slider();
    snd_master->setValue(80);
    snd_master->setToolTip("Master volume of all gift sounds");
    master_row->addWidget(snd_master, 1);
    snd_master_lbl = slider_label("80%");
    master_row->addWidget(snd_master_lbl);
    gbox->addLayout(master_row);
    gbox->addWidget(label("Output device", "small"));
    snd_dev = new QComboBox;
    snd_dev->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    snd_dev->setMinimumContentsLength(8);
    snd_dev->setToolTip(
        "Where gift sounds play. 'System default' follows the computer's sound setting; pick a device "
        "here only if TikTok LIVE Studio captures a different one.");
    gbox->addWidget(snd_dev);
    snd_mute = new QCheckBox("Mute all gift sounds");
    snd_mute->setToolTip("Silences every gift sound (saved)");
    gbox->addWidget(snd_mute);
    snd_global->hide();
    fl->addWidget(snd_global);

    connect(snd_more, &QPushButton::clicked, this, slot(this, "All sounds", [this] { _snd_more(); }));

    _snd_loading = false;
    _snd_save_gen = 0;
    _snd_save_pending = false;
    if (!pick_sound)
        pick_sound = [](QWidget* parent, const QString& title, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, title, QString(), filter);
        };
    if (!list_outputs) list_outputs = [] { return sounds::output_devices(); };

    connect(snd_choose, &QPushButton::clicked, this,
            slot(this, "Choose sound", [this] { on_sound_choose(); }));
    connect(snd_remove, &QPushButton::clicked, this,
            slot(this, "Remove sound", [this] { on_sound_remove(); }));
    connect(snd_preview, &QPushButton::clicked, this, slot(this, "Preview", [this] { on_sound_preview(); }));
    connect(snd_on, &QCheckBox::toggled, this,
            slot(this, "sound switch", [this](bool on) { _snd_toggled(on); }));
    connect(snd_vol, &QSlider::valueChanged, this,
            slot(this, "sound volume", [this](int v) { _snd_volume(v); }));
    connect(snd_master, &QSlider::valueChanged, this,
            slot(this, "master volume", [this](int v) { _snd_master(v); }));
    connect(snd_mute, &QCheckBox::toggled, this, slot(this, "mute all", [this](bool on) { _snd_muted(on); }));
    // Activated fires only on the streamer's choice, never when _show_sound selects a row.
    connect(snd_dev, &QComboBox::activated, this,
            slot(this, "output device", [this](int i) { _snd_device(i); }));
}

void GiftsPage::_snd_more() {
    const bool on = snd_global->isHidden();
    snd_global->setVisible(on);
    snd_more->setText((on ? QStringLiteral("▾") : QStringLiteral("▸")) + MORE_TEXT);
}

std::shared_ptr<sounds::SoundBoard> GiftsPage::_board() const { return sounds::board(); }

std::optional<QString> GiftsPage::_snd_key() const {
    if (!current) return std::nullopt;
    return current->key;
}

void GiftsPage::_show_sound() {
    const auto b = _board();
    const auto k = _snd_key();
    const std::string key = k ? k->toStdString() : std::string();
    _snd_loading = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_snd_loading};

    Json e;  // null: no entry
    if (b && !key.empty()) e = b->entry(key);
    const bool has = e.is_object();
    if (b) {
        if (snd_dev->count() == 0) {
            snd_dev->addItem("System default", QString());
            for (const auto& name : list_outputs()) {
                const QString n = QString::fromStdString(name);
                snd_dev->addItem(n, n);
            }
        }
        const QString dev = QString::fromStdString(b->device());
        int i = snd_dev->findData(dev);
        if (i < 0) {
            snd_dev->addItem(dev + " (not found)", dev);
            i = snd_dev->count() - 1;
        }
        snd_dev->setCurrentIndex(i);
        const int master = b->master();
        snd_master->setValue(master);
        snd_master_lbl->setText(pct(master));
        snd_mute->setChecked(b->muted());
    }

    const std::string file = has ? text_of(e, "file") : std::string();
    std::string shown = "No sound";
    if (has) shown = e.contains("original") && e["original"].is_string() ? text_of(e, "original") : file;
    snd_name->setText(QString::fromStdString(shown));
    snd_name->setToolTip(QString::fromStdString(file));
    widgets::set_prop(snd_name, "role", has ? "name" : "muted");
    snd_choose->setText(has ? "Replace…" : "Choose sound…");
    for (QWidget* w : {static_cast<QWidget*>(snd_preview), static_cast<QWidget*>(snd_remove),
                       static_cast<QWidget*>(snd_on), static_cast<QWidget*>(snd_vol)})
        w->setEnabled(has);
    snd_remove->setVisible(has);
    snd_on->setChecked(has &&
                       (!e.contains("enabled") || !e["enabled"].is_boolean() || e["enabled"].get<bool>()));
    const int vol = has ? whole_of(e, "volume", 100) : 100;
    snd_vol->setValue(vol);
    snd_vol_lbl->setText(pct(vol));

    const std::string problem = b && !key.empty() && has ? b->problem(key) : std::string();
    _snd_note(problem.empty() ? QString()
                              : "This sound can't be played: " + QString::fromStdString(problem) +
                                    " Choose another file.",
              true);
}

void GiftsPage::_snd_note(const QString& text, bool error) {
    snd_msg->setProperty("whole", text);
    // The style first: the fit measures with the font the note is drawn in.
    widgets::set_prop(snd_msg, "role", error ? "error" : "small");
    fit_note(snd_msg);
    snd_msg->setVisible(!text.isEmpty());
}

QString GiftsPage::_snd_write() {
    const auto b = _board();
    if (!b) return {};
    try {
        b->save();
    } catch (const std::exception& e) {
        return "Could not save the sound settings: " + QString::fromUtf8(e.what());
    }
    return {};
}

QString GiftsPage::_move_sound(const std::string& from, const std::string& to) {
    const auto board = _board();
    if (!board || sounds::norm_key(from) == sounds::norm_key(to) || !board->move_entry(from, to)) return {};
    return _snd_write();
}

void GiftsPage::_snd_save() {
    const QString failed = _snd_write();
    if (!failed.isEmpty()) _snd_note(failed, true);
}

void GiftsPage::_snd_save_later() {
    const int gen = ++_snd_save_gen;
    _snd_save_pending = true;
    win.scheduler().single_shot(SAVE_DELAY_MS, this, "sound settings save", [this, gen] {
        if (gen != _snd_save_gen || !_snd_save_pending) return;
        _snd_save_pending = false;
        _snd_save();
    });
}

void GiftsPage::on_sound_choose() {
    const auto b = _board();
    const auto k = _snd_key();
    if (!b || !k || k->isEmpty()) return;
    const QString path = pick_sound(window(), "Choose a sound for this gift", "Sounds (*.wav *.mp3)");
    if (!path.isEmpty()) assign_sound(path);
}

bool GiftsPage::assign_sound(const QString& path) {
    const auto b = _board();
    const auto k = _snd_key();
    if (!b || !k || k->isEmpty()) return false;
    try {
        b->assign(k->toStdString(), path.toStdString());
        b->save();
    } catch (const sounds::SoundError& e) {
        _show_sound();
        _snd_note(QString::fromUtf8(e.what()), true);
        return false;
    } catch (const std::system_error& e) {  // file-system errors included
        _show_sound();
        _snd_note(QString::fromUtf8(e.what()), true);
        return false;
    }
    _show_sound();
    _snd_note("Sound saved. It plays when this gift's action happens.");
    return true;
}

void GiftsPage::on_sound_remove() {
    const auto b = _board();
    const auto k = _snd_key();
    if (!b || !k || k->isEmpty()) return;
    b->remove(k->toStdString());
    // The confirmation only once config.json no longer names the sound: after a failed save the
    // sound would come back at the next start, so the failure stays on show.
    const QString failed = _snd_write();
    _show_sound();
    if (failed.isEmpty())
        _snd_note("Sound removed.");
    else
        _snd_note(failed, true);
}

void GiftsPage::on_sound_preview() {
    const auto b = _board();
    const auto k = _snd_key();
    if (!b || !k || k->isEmpty()) return;
    if (b->muted()) {
        _snd_note("All sounds are muted (untick Mute to hear it).");
        return;
    }
    const std::string key = k->toStdString();
    // The sound is the answer, but a streamer whose output goes to a capture device hears
    // nothing: the line under the button says it plays.
    if (b->preview(key) != 0) {
        _snd_note("Playing: " + snd_name->text());
        return;
    }
    if (const std::string off = sounds::output_off_text(b->engine()->failed()); !off.empty()) {
        _snd_note(QString::fromStdString(off), true);
        return;
    }
    std::string why = b->problem(key);
    if (why.empty()) why = "nothing to play";
    _snd_note("Can't play it: " + QString::fromStdString(why), true);
}

void GiftsPage::_snd_toggled(bool on) {
    const auto b = _board();
    const auto k = _snd_key();
    if (_snd_loading || !b || !k || k->isEmpty()) return;
    b->set_enabled(k->toStdString(), on);
    _snd_save();
}

void GiftsPage::_snd_volume(int v) {
    snd_vol_lbl->setText(pct(v));
    const auto b = _board();
    const auto k = _snd_key();
    if (_snd_loading || !b || !k || k->isEmpty()) return;
    b->set_volume(k->toStdString(), v);
    _snd_save_later();
}

void GiftsPage::_snd_master(int v) {
    snd_master_lbl->setText(pct(v));
    const auto b = _board();
    if (_snd_loading || !b) return;
    b->set_master(v);
    _snd_save_later();
}

void GiftsPage::_snd_device(int i) {
    const auto b = _board();
    if (_snd_loading || !b) return;
    const QVariant d = snd_dev->itemData(i);
    b->set_device(d.isValid() ? d.toString().toStdString() : std::string());
    const QString failed = _snd_write();
    if (failed.isEmpty())
        _snd_note("Sounds now play on: " + snd_dev->itemText(i));
    else
        _snd_note(failed, true);
}

void GiftsPage::_snd_muted(bool on) {
    const auto b = _board();
    if (_snd_loading || !b) return;
    b->set_muted(on);
    _snd_save();
}

}  // namespace ostrel::qtui::gifts
