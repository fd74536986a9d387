// The time left beside the gauge: from the measured pace, only for long transfers, at most
// once a second.
#include "TransferPace.h"

#include <gtest/gtest.h>

TEST(TransferPace, SecondsLeftFromTheMeasuredPace)
{
    struct Case {
        std::size_t total, done;
        std::int64_t elapsedMs;
        std::optional<int> left;
    } cases[] = {
        {34816, 348, 4200, 416},          // a full snapshot at 9600 baud, 1% done: 7 minutes to go
        {34816, 34816, 420000, 0},        // done
        {34816, 0, 4200, std::nullopt},   // no pace yet
        {34816, 100, 900, std::nullopt},  // too early to tell
        {1038, 519, 2400, std::nullopt},  // the whole of it lasts 4.8 s: not worth showing
        {1038, 519, 2600, 3},             // 5.2 s in all, 2.6 s to go, rounded up
        {100, 150, 5000, std::nullopt},   // more done than asked: nonsense, nothing shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.done) + " in " + std::to_string(c.elapsedMs));
        EXPECT_EQ(eep::secondsLeft(c.total, c.done, c.elapsedMs), c.left);
    }
}

TEST(TransferPace, TextInMinutesAndSeconds)
{
    EXPECT_EQ(eep::remainingText(372), QStringLiteral("Осталось 6:12"));
    EXPECT_EQ(eep::remainingText(7), QStringLiteral("Осталось 0:07"));
    EXPECT_EQ(eep::remainingText(3723), QStringLiteral("Осталось 1:02:03"));
}

TEST(TransferPace, ChangesAtMostOnceASecond)
{
    eep::TransferPace pace;
    pace.start(10000, 1000);
    EXPECT_FALSE(pace.update(10, 1500));  // too early
    EXPECT_EQ(pace.update(1000, 2000), QStringLiteral("Осталось 0:09"));
    EXPECT_FALSE(pace.update(1200, 2500));  // within the second
    EXPECT_EQ(pace.update(2000, 3000), QStringLiteral("Осталось 0:08"));
    pace.start(10000, 10000);  // a new transfer starts afresh
    EXPECT_FALSE(pace.update(5, 10200));
}
