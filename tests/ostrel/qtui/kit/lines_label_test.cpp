// The label of a fixed number of lines: in a column with a button under it, no text of any length
// moves the button or widens the column; a text that needs more lines is painted cut with "…" and
// is whole in the tooltip and in text().

#include "ostrel/qtui/kit/widgets/lines_label.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "kit_test.hpp"
#include "ostrel/qtui/kit/look/theme_manager.hpp"

namespace ostrel::qtui::widgets {
namespace {

class LinesLabelTest : public testing::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        install_theme_once();
        theme::manager()->set("light");
        root = new QWidget;  // the tear-down deletes it with the other top-level widgets
        auto* lay = new QVBoxLayout(root);
        lay->setContentsMargins(0, 0, 0, 0);
        line = new LinesLabel;
        line->set_lines(2);
        lay->addWidget(line);
        below = new QPushButton("Start server");
        lay->addWidget(below);
        lay->addStretch(1);
        root->resize(240, 600);
        root->show();
    }
    QRect button() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        return below->geometry();
    }
    QWidget* root = nullptr;
    LinesLabel* line = nullptr;
    QPushButton* below = nullptr;
};

TEST_F(LinesLabelTest, NoLengthMovesTheButtonAndALongTextIsCutWholeInItsTooltip) {
    const QRect at = button();
    struct Case {
        QString text;
        bool cut;
    };
    const QString word = QString(120, QChar('w'));  // no space to wrap at
    const Case cases[] = {
        {"", false},
        {"Interactions are paused.", false},
        {"Port 25565 is taken by /srv/streams/a: Velmora neither plays on it nor stops it. Stop that "
         "server where it runs, or give server/ other ports.",
         true},
        {word, true},
        {"Short again.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        line->setText(c.text);
        EXPECT_EQ(button(), at);
        EXPECT_EQ(root->minimumSizeHint().width() <= 240, true);
        bool cut = false;
        const QStringList lines = line->shown_lines(line->width(), &cut);
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(line->is_cut(), c.cut);
        EXPECT_LE(lines.size(), 2);
        if (c.cut) {
            EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
        }
        EXPECT_EQ(line->text(), c.text);
        line->repaint();
        EXPECT_EQ(line->toolTip(), c.cut ? c.text : QString());
    }
}

}  // namespace
}  // namespace ostrel::qtui::widgets
