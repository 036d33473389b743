/*
 * Loads font files into the application and builds fonts of the theme's family.
 */
#include "ostrel/qtui/kit/look/fonts.hpp"

#include "ostrel/qtui/kit/look/theme.hpp"

#include <QFontDatabase>
#include <QString>
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel::qtui::look {

int register_font_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // Errors go to ec instead of throwing: a missing folder yields no files, and a failure midway
    // ends the listing but keeps the files found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // "*.ttf" with the file system's case rule: on Linux, exactly.
        if (it->path().extension() == ".ttf" && !it->is_directory()) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the registration order repeatable.
    std::sort(files.begin(), files.end());
    int count = 0;
    for (const auto& f : files) {
        // Qt returns -1 for a font it cannot load, which is then not counted.
        if (QFontDatabase::addApplicationFont(QString::fromStdString(f.string())) >= 0) ++count;
    }
    return count;
}

QFont ui_font(int px, QFont::Weight weight, double spacing) {
    QFont f(QString::fromUtf8(theme::FONT.data(), qsizetype(theme::FONT.size())));
    f.setPixelSize(px);
    f.setWeight(weight);
    if (spacing != 0.0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

}  // namespace ostrel::qtui::look
