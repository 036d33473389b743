// The picture front's rules, over a cache whose downloads the test releases one by one: what get
// answers and queues, the queue's order, failures and their rest, the index saves, shutdown and a
// page that goes while a download runs, and refreshed.

#include <QDir>
#include <QSignalSpy>
#include <QThread>
#include <fstream>

#include "gifts_fixture.hpp"

namespace ostrel::qtui::gifts::test {
namespace {

using Ids = std::vector<std::string>;

std::string id(int n) { return std::to_string(n); }
QString qid(int n) { return QString::number(n); }

class IconsTest : public IconsFixture {};

TEST_F(IconsTest, PictureIdsAreShortDigitRuns) {
    for (const char* good : {"1", "5655", "12345678901234567890"}) EXPECT_TRUE(picture_id(good)) << good;
    for (const char* bad : {"", "../x", "12a", " 12", "-1", "123456789012345678901", "１２"})
        EXPECT_FALSE(picture_id(bad)) << bad;
}

TEST_F(IconsTest, GetAnswersFromMemoryFromDiskOrQueues) {
    make(gifts_range(1, 4));
    put_picture(1, png_bytes(Qt::red));
    put_picture(3, "this is no picture");
    ById map = catalog->by_id();
    map["../x"] = std::make_shared<const Json>(Json{{"id", "../x"}, {"image", "http://127.0.0.1:9/x.png"}});
    icons->set_by_id(std::move(map));

    // No id, an id outside the map, an id that is no gift id: nothing, nothing queued.
    for (const QString& none : {QString(), QString(""), QString("77"), QString("../x")}) {
        EXPECT_FALSE(icons->get(none, 44, 12)) << none.toStdString();
        EXPECT_FALSE(icons->waiting(none)) << none.toStdString();
    }

    // On disk: decoded, rounded, kept; the same request again is the same pixmap, not a new read.
    auto a = icons->get("1", 44, 12);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), QSize(44, 44));
    EXPECT_EQ(a->toImage().pixelColor(22, 22), QColor(Qt::red));
    EXPECT_EQ(a->toImage().pixelColor(0, 0).alpha(), 0) << "rounded corner";
    auto b = icons->get("1", 36, 8);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), QSize(36, 36));
    EXPECT_EQ(icons->pixmaps(), 2);
    fs::remove(icon_file(1));
    auto again = icons->get("1", 44, 12);
    ASSERT_TRUE(again) << "answered from memory, the disk is not read again";
    EXPECT_EQ(again->cacheKey(), a->cacheKey());
    EXPECT_FALSE(icons->waiting("1"));

    // A file that does not decode is deleted with its index entry, and the gift queued on screen.
    EXPECT_FALSE(icons->get("3", 44, 12));
    EXPECT_FALSE(fs::exists(icon_file(3)));
    EXPECT_EQ(icons->waiting("3"), Icons::ON_SCREEN);
    // A missing one is queued on screen too, and asking again while it waits queues nothing more.
    EXPECT_FALSE(icons->get("2", 44, 12));
    EXPECT_EQ(icons->waiting("2"), Icons::ON_SCREEN);
    ASSERT_TRUE(gate->wait_entered(2));
    EXPECT_FALSE(icons->get("2", 44, 12));
    gate->release_everything(false);
    ASSERT_TRUE(icons->wait_finished(2, WAIT));
    EXPECT_EQ(gate->fetches_of("2"), 1);
    EXPECT_EQ(gate->fetches_of("3"), 1);
    EXPECT_EQ(gate->fetches_of("../x"), 0);
}

TEST_F(IconsTest, AFailedGiftRestsSixtySeconds) {
    make(gifts_range(1, 3));
    QSignalSpy loaded(icons.get(), &Icons::loaded);
    now = 5000.0;
    EXPECT_FALSE(icons->get("1", 44, 12));
    EXPECT_FALSE(icons->get("2", 44, 12));
    ASSERT_TRUE(gate->wait_entered(2));
    fail_one("1");
    fail_one("2");
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 0) << "a failure emits nothing";
    EXPECT_FALSE(icons->waiting("1")) << "and leaves no waiting mark";

    now = 5059.0;
    EXPECT_FALSE(icons->get("1", 44, 12));
    EXPECT_FALSE(icons->waiting("1"));
    EXPECT_EQ(icons->preload(), 3) << "resting gifts still count as missing";
    EXPECT_FALSE(icons->waiting("2"));
    ASSERT_TRUE(gate->wait_entered(3));  // gift 3, never failed, was queued
    EXPECT_EQ(gate->entered_copy().back(), "3");

    now = 5060.0;
    EXPECT_FALSE(icons->get("1", 44, 12));
    EXPECT_EQ(icons->waiting("1"), Icons::ON_SCREEN);
    icons->preload();
    EXPECT_EQ(icons->waiting("1"), Icons::ON_SCREEN) << "preload never lowers a gift's place";
    EXPECT_EQ(icons->waiting("2"), Icons::CATALOGUE);
}

TEST_F(IconsTest, OnScreenComesBeforeTheCatalogueInQueueOrder) {
    make(gifts_range(1, 300));
    put_picture(301, "broken");  // fresh by its file, so not missing; undecodable when shown
    ById map = catalog->by_id();
    map["301"] = std::make_shared<const Json>(gift_entry(301));
    icons->set_by_id(std::move(map));

    EXPECT_FALSE(icons->get("7", 44, 12));  // asked for before the preload
    EXPECT_EQ(icons->preload(), 300) << "gift 7, already waiting on screen, still counts";
    EXPECT_EQ(icons->waiting("7"), Icons::ON_SCREEN);
    EXPECT_EQ(icons->waiting("8"), Icons::CATALOGUE);
    ASSERT_TRUE(gate->wait_entered(4));  // the four workers hold 7, 1, 2, 3 in some order
    {
        auto first = gate->entered_copy();
        EXPECT_EQ(std::set<std::string>(first.begin(), first.end()),
                  (std::set<std::string>{"7", "1", "2", "3"}));
    }
    // Asked for on screen after the preload: a picture that was not waiting, and one that waited
    // at the catalogue priority and moves ahead.
    EXPECT_FALSE(icons->get("301", 44, 12));
    EXPECT_FALSE(icons->get("250", 44, 12));
    EXPECT_EQ(icons->waiting("250"), Icons::ON_SCREEN);

    // With one worker free at a time, entries come out strictly in order.
    const Ids expected{"301", "250", "4", "5", "6", "8", "9", "10", "11", "12"};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        gate->release(gate->entered_copy()[k], false);
        ASSERT_TRUE(gate->wait_entered(5 + k));
        EXPECT_EQ(gate->entered_copy()[4 + k], expected[k]) << "position " << 4 + k;
    }
    gate->release_everything(false);
    ASSERT_TRUE(icons->wait_finished(301, WAIT));
    EXPECT_EQ(gate->fetches_of("250"), 1) << "its catalogue entry was passed over";
    EXPECT_EQ(gate->fetches_of("7"), 1);
    EXPECT_EQ(gate->entered_copy().size(), 301u);
}

TEST_F(IconsTest, EveryTwentyFifthAttemptSavesTheIndex) {
    make(gifts_range(1, 60));
    QSignalSpy loaded(icons.get(), &Icons::loaded);
    icons->preload();
    ASSERT_TRUE(gate->wait_entered(4));
    int stored = 0;
    // Release one at a time; when the next fetch has begun, the released one is fully handled
    // (its save and its signal included). Every third attempt stores a picture.
    for (std::size_t k = 1; k <= 56; ++k) {
        const std::string next = gate->entered_copy()[k - 1];
        const bool ok = k % 3 == 0;
        stored += ok;
        gate->release(next, ok);
        ASSERT_TRUE(gate->wait_entered(k + 4));
        const int expected_saves = (k >= 25) + (k >= 50);
        EXPECT_EQ(gate->saves_copy(), expected_saves) << "after attempt " << k;
        if (!ok) {
            EXPECT_FALSE(icons->waiting(QString::fromStdString(next))) << next;
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), stored) << "only stored pictures are announced";
    const QString one = loaded.first().first().toString();
    EXPECT_TRUE(icons->get(one, 44, 12)) << "a stored picture is there for the next paint";
}

std::set<std::string> gift_icon_threads() {
    std::set<std::string> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        if (name.starts_with("gift-icons-")) out.insert(name);
    }
    return out;
}

TEST_F(IconsTest, FourNamedWorkersDownloadAtOnce) {
    make(gifts_range(1, 6));
    EXPECT_EQ(icons->preload(), 6);
    ASSERT_TRUE(gate->wait_entered(4));  // every worker is inside a download, so it is named
    EXPECT_EQ(gift_icon_threads(),
              (std::set<std::string>{"gift-icons-0", "gift-icons-1", "gift-icons-2", "gift-icons-3"}));
    EXPECT_EQ(gate->entered_copy().size(), 4u) << "no fifth download while four run";
}

TEST_F(IconsTest, ShutdownEndsIdleWorkersAtOnce) {
    make(Json::array());
    EXPECT_EQ(icons->workers_running(), Icons::WORKERS);
    icons->shutdown();
    EXPECT_EQ(gate->saves_copy(), 1) << "shutdown saves the index";
    EXPECT_TRUE(icons->wait_workers_ended(WAIT));
    icons->shutdown();
    EXPECT_EQ(gate->saves_copy(), 1) << "once";
    // What is asked for afterwards is answered from disk but never fetched.
    EXPECT_FALSE(icons->get("1", 44, 12));
}

TEST_F(IconsTest, ADownloadFinishingAfterShutdownEmitsNothing) {
    make(gifts_range(1, 2));
    QSignalSpy loaded(icons.get(), &Icons::loaded);
    EXPECT_FALSE(icons->get("1", 44, 12));
    ASSERT_TRUE(gate->wait_entered(1));
    icons->shutdown();  // never waits for the download
    gate->release("1", true);
    ASSERT_TRUE(icons->wait_workers_ended(WAIT));
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(fs::exists(icon_file(1))) << "the download itself was finished";
    EXPECT_EQ(icons->finished_attempts(), 1);
}

TEST_F(IconsTest, APageGoneDuringADownloadIsNeverReached) {
    make(gifts_range(1, 2));
    auto receiver = std::make_unique<QObject>();
    int reached = 0;
    QObject::connect(icons.get(), &Icons::loaded, receiver.get(), [&reached] { ++reached; });
    EXPECT_FALSE(icons->get("1", 44, 12));
    ASSERT_TRUE(gate->wait_entered(1));
    icons.reset();  // the page goes; its front with it
    gate->release("1", true);
    ASSERT_TRUE(gate->wait_destroyed()) << "the workers' state goes with the last worker";
    QCoreApplication::processEvents();
    EXPECT_EQ(reached, 0);
    EXPECT_TRUE(fs::exists(icon_file(1)));
}

TEST_F(IconsTest, LoadedReachesTheGuiThread) {
    make(gifts_range(1, 2));
    QSignalSpy loaded(icons.get(), &Icons::loaded);
    Qt::HANDLE seen_on = nullptr;
    QObject::connect(icons.get(), &Icons::loaded, icons.get(), [&] { seen_on = QThread::currentThreadId(); });
    EXPECT_FALSE(icons->get("2", 44, 12));
    gate->release("2", true);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(loaded.first().first().toString(), "2");
    EXPECT_EQ(seen_on, QThread::currentThreadId());
    EXPECT_FALSE(icons->waiting("2"));
    EXPECT_TRUE(icons->get("2", 44, 12));
}

TEST_F(IconsTest, RefreshedDropsChangedAndDepartedPictures) {
    Json old_list = gifts_range(1, 5);
    // Each file was downloaded from its gift's current address.
    Json index = Json::object();
    for (int i = 1; i <= 5; ++i) {
        put_picture(i, png_bytes(Qt::green));
        index[id(i)] = old_list[i - 1]["image"];
    }
    testing::write_file(state / gift_catalog::ICONS_DIR / gift_catalog::INDEX_FILE, index.dump());
    make(old_list);
    for (int i : {1, 2, 4, 5}) ASSERT_TRUE(icons->get(qid(i), 44, 12)) << i;
    ASSERT_TRUE(icons->get("2", 120, 12));
    EXPECT_EQ(icons->pixmaps(), 5);

    // The new list: 1 and 3 as they were, 2 at a new address, 4 and 5 gone.
    Json new_list = Json::array({gift_entry(1), gift_entry(2, "http://127.0.0.1:9/new"), gift_entry(3)});
    write_catalog(state, new_list);
    catalog->load();
    EXPECT_EQ(icons->refreshed({"5"}), std::make_pair(1, 1));

    EXPECT_EQ(icons->pixmaps(), 1) << "only gift 1's pixmap stays";
    EXPECT_TRUE(icons->get("1", 44, 12));
    EXPECT_FALSE(icons->get("4", 44, 12)) << "no longer in the catalogue";
    EXPECT_FALSE(fs::exists(icon_file(2)));
    EXPECT_FALSE(fs::exists(icon_file(4)));
    EXPECT_TRUE(fs::exists(icon_file(5))) << "kept";
    EXPECT_FALSE(icons->get("5", 44, 12)) << "a kept file of a departed gift is still no picture";
    EXPECT_EQ(icons->waiting("2"), Icons::CATALOGUE);
    EXPECT_FALSE(icons->waiting("5"));
}

}  // namespace
}  // namespace ostrel::qtui::gifts::test
