#include "ostrel/qtui/kit/look/fonts.hpp"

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
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(c | 0x20); });
        if (ext == ".ttf" || ext == ".otf") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    int count = 0;
    for (const auto& f : files) {
        if (QFontDatabase::addApplicationFont(QString::fromStdString(f.string())) >= 0) ++count;
    }
    return count;
}

}  // namespace ostrel::qtui::look
