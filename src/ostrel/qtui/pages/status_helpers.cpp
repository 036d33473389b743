#include "ostrel/qtui/pages/status_helpers.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <stdexcept>

#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/qtui/kit/widgets/indicators.hpp"

namespace ostrel::qtui::pages {

QString tt_name(std::string_view state) {
    if (state == "DISCONNECTED") return QStringLiteral("Disconnected");
    if (state == "CONNECTING") return QStringLiteral("Connecting\u2026");
    if (state == "CONNECTED") return QStringLiteral("Connected");
    if (state == "RECONNECTING") return QStringLiteral("Reconnecting\u2026");
    throw std::out_of_range("unknown TikTok state: " + std::string(state));
}

QString plural(long long n, const QString& word, const QString& many) {
    const QString noun = n == 1 ? word : (!many.isEmpty() ? many : word + QLatin1Char('s'));
    return QString::number(n) + QLatin1Char(' ') + noun;
}

QString mob_name(std::string_view m) {
    QString s = QString::fromUtf8(m.data(), static_cast<qsizetype>(m.size()));
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    bool after_letter = false;
    for (QChar& c : s) {
        if (c.isLetter()) {
            c = after_letter ? c.toLower() : c.toUpper();
            after_letter = true;
        } else {
            after_letter = false;
        }
    }
    return s;
}

ConnRow::ConnRow(const QString& row_name)
    : lay(widgets::hbox(this, {14, 12, 14, 12}, 12)),
      dot(new widgets::Dot(10)),
      name(widgets::label(row_name, "strong")),
      detail(widgets::label({}, "muted", true)) {
    setObjectName("Subtle");
    lay->addWidget(dot, 0, Qt::AlignVCenter);
    auto* col = widgets::vbox(nullptr, {}, 2);
    col->addWidget(name);
    col->addWidget(detail);
    lay->addLayout(col, 1);
}

void ConnRow::set(const QString& color, const QString& detail_text) {
    dot->set(color);
    widgets::set_text(detail, detail_text);
}

}  // namespace ostrel::qtui::pages
