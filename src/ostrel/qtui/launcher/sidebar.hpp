#pragma once

// The launcher's left column: the brand row, Home, Library, Store and Support, the "GAMES" heading
// with one row per game, the LIVE status pill and the account row; the selection pill glides to
// the picked row. Every click becomes one string on `picked` ("home", "library", "store",
// "support", "account", "game:" + mode id); the main window says what is selected, when to
// narrow to the 72 px picture-only form and what the search holds.

#include <QFrame>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace ostrel::qtui::launcher {

class AccountRow;
class BrandRow;
class Highlight;
class NavRow;
class StatusPill;

class Sidebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int WIDTH = 252;
    static constexpr int COMPACT_WIDTH = 72;

    using Modes = std::vector<std::pair<QString, QString>>;  // (mode id, display name)

    Sidebar(const Modes& modes, const QString& current, bool library, const QString& version = {},
            bool glass = false);

    void set_compact(bool compact);
    void select(const QString& key);
    void filter(const QString& text);

    BrandRow* brand = nullptr;
    // Every navigation and game row in column order (never the account row).
    std::vector<std::pair<QString, NavRow*>> rows;
    QLabel* games_label = nullptr;
    StatusPill* status = nullptr;
    AccountRow* account = nullptr;
    Highlight* hl = nullptr;

    NavRow* row(const QString& key) const;
    const QString& selected() const { return selected_; }
    bool compact() const { return compact_.value_or(false); }

Q_SIGNALS:
    void picked(const QString& key);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void reselect_later();

    QString selected_;
    std::optional<bool> compact_;
};

}  // namespace ostrel::qtui::launcher
