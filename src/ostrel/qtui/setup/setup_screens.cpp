// The setup guide's three screens, the TikTok name's live check and save, and the details lines.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "ostrel/bridge/username.hpp"
#include "ostrel/qtui/kit/base/guard.hpp"
#include "ostrel/qtui/kit/base/gui_log.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/setup/msg_label.hpp"
#include "ostrel/qtui/setup/setup_look.hpp"
#include "ostrel/qtui/setup/setup_window.hpp"

namespace ostrel::qtui {

namespace {

QString html_escaped(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&#x27;";
        else
            out += c;
    }
    return out;
}

bool valid_name(const QString& text) { return valid_username(text.toStdString()); }

}  // namespace

QWidget* SetupWindow::build_tiktok() {
    auto [page, lay] = setup_look::screen();
    lay->addWidget(setup_look::title("Your " + setup_look::accent("TikTok")));
    tt_sub = setup_look::sub("The account you go LIVE with.");
    lay->addWidget(tt_sub);
    lay->addSpacing(8);
    tt = new QLineEdit;
    tt->setPlaceholderText("@username");
    tt->setAlignment(Qt::AlignHCenter);
    tt->setMinimumWidth(340);
    tt->setMaximumWidth(380);
    const Json& name = cfg_->at("tiktok").at("username");
    if (name.is_string() && name.get<std::string>() != setup::NO_USERNAME)
        tt->setText(QString::fromStdString(name.get<std::string>()));
    connect(tt, &QLineEdit::textChanged, this, slot(this, "Setup name check", [this] { tt_live(); }));
    connect(tt, &QLineEdit::returnPressed, this, slot(this, "Setup name save", [this] { save_tiktok(); }));
    setup_look::center(lay, {tt});
    tt_check = new MsgLabel("small", nullptr, true);
    lay->addWidget(tt_check);
    tt_msg = new MsgLabel;
    tt_msg->setTextFormat(Qt::PlainText);  // a failed save names the configuration file
    lay->addWidget(tt_msg);
    tt_btn = widgets::button("Continue", "primary", "big");
    tt_btn->setMinimumWidth(240);
    connect(tt_btn, &QPushButton::clicked, this, slot(this, "Setup name save", [this] { save_tiktok(); }));
    setup_look::center(lay, {tt_btn});
    lay->addStretch(1);
    return page;
}

QString SetupWindow::ready_sub_text(bool java_found, bool server_found) {
    // Only what is still to come is named: with Java and the server in place nothing downloads.
    const QString what = !java_found ? "Java 21 and your own Minecraft server, about 100 MB, into Velmora's folder. "
                         : !server_found ? "Your own Minecraft server, about 50 MB, into Velmora's folder; it runs on "
                                           "the Java already on this computer. "
                                         : "Java 21 and the Minecraft server are in place. ";
    return what + QString("Continuing accepts the <a style=\"color:#C4B5FD\" href=\"%1\">Minecraft EULA</a>.")
                      .arg(setup::EULA_URL);
}

QWidget* SetupWindow::build_ready() {
    auto [page, lay] = setup_look::screen();
    r_title = setup_look::title("Getting " + setup_look::accent("ready"));
    lay->addWidget(r_title);
    r_sub = setup_look::sub(ready_sub_text(false, false));
    lay->addWidget(r_sub);
    r_missing = new MsgLabel("small");
    r_missing->setTextFormat(Qt::PlainText);  // names the server's files
    lay->addWidget(r_missing);
    lay->addSpacing(8);
    install_btn = widgets::button("Install what Velmora needs", "primary", "big");
    install_btn->setMinimumWidth(300);
    connect(install_btn, &QPushButton::clicked, this, slot(this, "Setup install", [this] { install_all(); }));
    setup_look::center(lay, {install_btn});
    r_status = new MsgLabel("subtitle");
    lay->addWidget(r_status);
    r_err = new MsgLabel;
    lay->addWidget(r_err);
    QHBoxLayout* row = widgets::hbox(nullptr, {}, 18);
    row->addStretch(1);
    details_btn = widgets::button("Details", "link");
    connect(details_btn, &QPushButton::clicked, this,
            slot(this, "Setup details", [this] {
                details->setVisible(!details->isVisible());
                if (details->isVisible()) place_details();
            }));
    row->addWidget(details_btn);
    details_btn->hide();  // until there is a line to show
    java_again = widgets::button("Look for Java again", "link");
    java_again->setToolTip("Java was installed another way: look for it without installing anything");
    connect(java_again, &QPushButton::clicked, this,
            slot(this, "Setup Java search", [this] { java_look_again(); }));
    java_again->hide();
    row->addWidget(java_again);
    row->addStretch(1);
    lay->addLayout(row);
    // Over the column, outside its layout: opening it moves nothing (place_details).
    details = new QPlainTextEdit(page);
    details->setReadOnly(true);
    details->setObjectName("SetupDetails");
    // Opaque: it lies over the column's own lines.
    details->setStyleSheet(
        "QPlainTextEdit#SetupDetails { background: #15122A; border: 1px solid #3A3560; "
        "border-radius: 10px; color: #DCD6F5; }");
    details->hide();
    lay->addStretch(1);
    return page;
}

QWidget* SetupWindow::build_done() {
    auto [page, lay] = setup_look::screen();
    d_title = setup_look::title("You're all " + setup_look::accent("set") + ".");
    lay->addWidget(d_title);
    d_sub = setup_look::sub("");
    lay->addWidget(d_sub);
    lay->addSpacing(10);
    join_btn = widgets::button(from_app ? "Back to the app" : "Enter", "primary", "big");
    join_btn->setMinimumWidth(220);
    connect(join_btn, &QPushButton::clicked, this, slot(this, "Setup finish", [this] { finish(); }));
    setup_look::center(lay, {join_btn});
    lay->addStretch(1);
    return page;
}

void SetupWindow::refresh() {
    if (screen == "tiktok") {
        tt_live();
    } else if (screen == "ready") {
        if (!job) {
            const bool missing = !state.done("Java") || !state.done("Server") || !state.done("EULA");
            // A failed install's "Try again" stands while something is still missing: the re-check
            // every 2 s must not rename the button the streamer is about to press.
            if (!missing)
                install_btn->setText("Continue");
            else if (install_btn->text() != "Try again")
                install_btn->setText("Install what Velmora needs");
        }
        // A Java already found is used as it is: the guide installs only the server then.
        if (const QString sub = ready_sub_text(state.done("Java"), state.done("Server")); r_sub->text() != sub) r_sub->setText(sub);
        const std::string failing = missing_text(false);
        r_missing->setText(failing.empty() ? QString() : QString::fromStdString("Missing:" + failing));
        // A list that gets shorter keeps its room on this screen: Install stays where it was.
        if (r_missing->width() > 0 && r_missing->hasHeightForWidth())
            r_missing->setMinimumHeight(
                std::max(r_missing->minimumHeight(), r_missing->heightForWidth(r_missing->width())));
    } else if (screen == "done") {
        QString name;
        if (state.done("TikTok")) {
            const Json& n = cfg_->at("tiktok").at("username");
            name = n.is_string() ? QString::fromStdString(n.get<std::string>())
                                 : QString::fromStdString(n.dump());
        }
        // The stored name is outside text: escaped, so a hand-edited name with markup reads literally.
        d_title->setText("You're all " + setup_look::accent("set") +
                         (name.isEmpty() ? QString(".") : ", " + html_escaped(name) + "."));
        // A --no-server run leaves the start to the streamer: the window says how. The streamer's
        // own server is theirs to start: the window only plays on it.
        const bool join = cfg_->contains("minecraft") && !from_app && options_.starts_server;
        d_sub->setText(state.named ? "Open Minecraft Java Edition 1.21.11, Multiplayer, and join your own server: "
                                     "Velmora plays on it and never starts or stops it."
                       : join ? "Open Minecraft Java Edition 1.21.11, Multiplayer, join localhost. Velmora starts "
                                "the server for you."
                              : "Everything is in place.");
    }
}

void SetupWindow::tt_live() {
    const QString text = tt->text().trimmed();
    if (text.isEmpty()) {
        tt_check->setText("");
    } else if (!valid_name(text)) {
        tt_check->setText("Letters, numbers, _ and . only");
    } else {
        tt_check->setText(QString::fromUtf8("\u2713  Looks good"));
    }
}

void SetupWindow::save_tiktok() {
    const QString text = tt->text().trimmed();
    if (text.isEmpty()) {
        advance();
        return;
    }
    if (!valid_name(text)) {
        tt_msg->setText("Letters, numbers, _ and . only.");
        return;
    }
    const std::string name = (text.startsWith('@') ? text.mid(1) : text).toStdString();
    try {
        save_username(*cfg_, name);
    } catch (const std::exception& e) {
        tt_msg->setText("Could not save: " + QString::fromUtf8(e.what()));
        return;
    }
    if (options_.name_saved) options_.name_saved(name);
    tt_msg->setText("");
    advance();
}

void SetupWindow::place_details() {
    if (!details->isVisible()) return;
    QWidget* page = details->parentWidget();
    const QPoint link = details_btn->mapTo(page, QPoint(0, 0));
    const QPoint view_top = page->mapFromGlobal(scroll->viewport()->mapToGlobal(QPoint(0, 0)));
    const int view_bottom = view_top.y() + scroll->viewport()->height();
    // Below its link where the column's view has the room, else above it: on the screen either way.
    const int below = link.y() + details_btn->height() + 6;
    const int room = view_bottom - below - 4;
    int h = std::clamp(room, DETAILS_MIN_H, DETAILS_MAX_H);
    int y = below;
    if (room < DETAILS_MIN_H) {
        // Above it, over the status lines only: Install stays uncovered.
        const int floor =
            std::max(view_top.y(), install_btn->mapTo(page, QPoint(0, install_btn->height())).y()) + 6;
        h = std::clamp(link.y() - 6 - floor, DETAILS_MIN_H, DETAILS_MAX_H);
        y = link.y() - 6 - h;
    }
    details->setGeometry(0, y, page->width(), h);
    details->raise();
}

void SetupWindow::detail(const QString& line) {
    const QTime t = options_.time_of_day ? options_.time_of_day() : QTime::currentTime();
    details->appendPlainText(t.toString("HH:mm:ss") + "  " + line);
    details_btn->show();
    gui_log().info("Setup: %s", line.toStdString());
}

}  // namespace ostrel::qtui
