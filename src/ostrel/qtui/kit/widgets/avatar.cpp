#include "ostrel/qtui/kit/widgets/avatar.hpp"

#include "ostrel/qtui/kit/look/theme.hpp"

namespace ostrel::qtui::widgets {

Avatar::Avatar(QWidget* parent) : QPushButton(QString(), parent) {
    setProperty("kind", "round");
    setCursor(Qt::PointingHandCursor);
    setFixedSize(34, 34);
    setToolTip("Account");
    setAccessibleName("Account");
}

QString Avatar::initials(const QString& name) {
    // Code points, so a letter outside the basic plane counts as one.
    QString out;
    int taken = 0;
    for (char32_t c : name.toUcs4()) {
        if (taken == 2) break;
        if (QChar::isLetterOrNumber(c)) {
            out += QString::fromUcs4(&c, 1);
            ++taken;
        }
    }
    if (!out.isEmpty()) return out.toUpper();
    const QString product = QString::fromUtf8(theme::PRODUCT_NAME.data(), qsizetype(theme::PRODUCT_NAME.size()));
    for (QChar c : product) {
        if (c.isUpper() && out.size() < 2) out += c;
    }
    return out.isEmpty() ? product.left(2).toUpper() : out;
}

void Avatar::set_name(const QString& name) {
    QString text = initials(name);
    if (text != this->text()) setText(text);
}

}  // namespace ostrel::qtui::widgets

#include "moc_avatar.cpp"
