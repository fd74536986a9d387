// The size a window opens at on small screens: what it asks for, cut to the screen's free area,
// never below what its layout needs.
#include "ScreenFit.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    QSize wanted;
    QSize minimum;
    QSize available;
    QSize expected;
};

const FitCase kFitCases[] = {
    {"fits as asked", {756, 527}, {70, 130}, {1366, 728}, {756, 527}},
    {"taller than 1366x768 at 150 %", {756, 527}, {70, 130}, {911, 482}, {756, 482}},
    {"wider and taller", {900, 560}, {600, 200}, {800, 450}, {800, 450}},
    {"never below the minimum", {900, 560}, {850, 500}, {800, 450}, {850, 500}},
    {"the minimum on one side only", {900, 560}, {300, 500}, {800, 450}, {800, 500}},
    {"no screen known", {900, 560}, {0, 0}, {0, 0}, {900, 560}},
    {"asked below the minimum", {100, 100}, {300, 200}, {1024, 600}, {300, 200}},
};

class FittedWindowSizeTest : public ::testing::TestWithParam<FitCase> {};

}  // namespace

TEST_P(FittedWindowSizeTest, CutsToTheScreenNotBelowTheMinimum)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(appstart::FittedWindowSize(c.wanted, c.minimum, c.available), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FittedWindowSizeTest, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// On the real screen of this run: a window that asks for more than the screen has opens inside
// its free area, frame included.
TEST(ResizeToScreenTest, AWindowLargerThanTheScreenOpensInsideIt)
{
    QWidget w;
    auto* layout = new QVBoxLayout(&w);
    layout->addWidget(new QLabel(QStringLiteral("Проба")));
    const QSize free = w.screen()->availableGeometry().size();
    appstart::ResizeToScreen(&w, free + QSize(300, 300));
    w.show();
    EXPECT_LE(w.frameGeometry().width(), free.width());
    EXPECT_LE(w.frameGeometry().height(), free.height());
    EXPECT_GT(w.width(), free.width() / 2);
}

// A box as narrow as its question would show its title cut in the window manager's title bar:
// the box leaves room for the title in bold and for three title-bar buttons beside it.
TEST(GiveTitleRoomTest, AQuestionBoxIsAsWideAsItsTitleAndTheTitleBarButtons)
{
    const struct {
        const char* title;
        const char* text;
    } boxes[] = {
        {"Подтверждение", "Сохранить данные?"},
        {"Несохранённые измерения в файле восстановления", "Да?"},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.title);
        QMessageBox box(QMessageBox::Question, QString::fromUtf8(b.title), QString::fromUtf8(b.text),
                        QMessageBox::Yes | QMessageBox::No);
        appstart::GiveTitleRoom(box);
        box.show();
        QCoreApplication::processEvents();
        QFont bold = box.font();
        bold.setBold(true);
        const int buttons = 3 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
        EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + buttons);
    }
}
