/*
 * Supplies the pages with addresses and labels for outside links, and saves their settings. The
 * addresses are set at build time or come from the map catalogue. link() makes an anchor of one,
 * and a label from link_label() opens it. save_settings() runs the settings op through the window
 * services and turns every answer but SAVED into a UserError.
 */
#include "ostrel/qtui/parkour/parkour_pages.hpp"

#include <QLabel>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "ostrel/ops/parkour.hpp"
#include "ostrel/ops/save_claim.hpp"
#include "ostrel/parkour/maps.hpp"
#include "ostrel/qtui/bridge/window_services.hpp"
#include "ostrel/qtui/kit/widgets/helpers.hpp"
#include "ostrel/util/errors.hpp"

#ifndef VELMORA_EULA_URL
#define VELMORA_EULA_URL ""
#endif
#ifndef VELMORA_L100_2_TERMS_URL
#define VELMORA_L100_2_TERMS_URL ""
#endif

namespace ostrel::qtui::parkour {

const std::string& EULA_URL() {
    static const std::string url = VELMORA_EULA_URL;
    return url;
}

const std::map<std::string, std::string>& SITE_TERMS() {
    // Built once, at the first call. The returned reference stays valid until the program ends.
    static const std::map<std::string, std::string> terms = [] {
        std::map<std::string, std::string> m;
        m[ostrel::parkour::map_info("l100_2").site] = VELMORA_L100_2_TERMS_URL;
        // The Parkour Paradise site last: while the build leaves both sites unnamed, its
        // MAP_TERMS wins the shared key.
        m[ostrel::parkour::DEFAULT_SITE()] = ostrel::parkour::MAP_TERMS();
        return m;
    }();
    return terms;
}

QString link(const QString& text, const std::string& address) {
    if (address.empty()) return text.toHtmlEscaped();
    // Both parts are escaped: a quote in the address cannot end the href, and "<" in the text is
    // shown as it is.
    return "<a href=\"" + QString::fromStdString(address).toHtmlEscaped() + "\">" + text.toHtmlEscaped() +
           "</a>";
}

QLabel* link_label(const QString& text, const QString& role, bool wrap) {
    QLabel* l = widgets::label(text, role, wrap);
    l->setOpenExternalLinks(true);
    return l;
}

void save_settings(WindowServices& services, const Json& values) {
    const std::string answer = services.save(
        [&](std::shared_ptr<ops::SaveClaim> claim) { return ops::parkour::save_settings(values, std::move(claim)); },
        SAVE_WAIT_S);
    if (answer != ops::parkour::SAVED) throw UserError(answer);
}

}  // namespace ostrel::qtui::parkour
