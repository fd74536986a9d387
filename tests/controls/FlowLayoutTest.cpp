// The wrapping row of controls: items at their own size left to right, a new row where the
// width runs out, the layout as narrow as its widest item.
#include "FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct FlowCase {
    const char* name;
    int width;
    int height;              // what the items take
    std::vector<QPoint> at;  // where each item goes
};

// Three items of 100×20, and one of 60×30, 6 pixels apart, no margins.
const FlowCase kFlowCases[] = {
    {"one row", 400, 30, {{0, 5}, {106, 5}, {212, 5}, {318, 0}}},
    {"exactly one row wide", 378, 30, {{0, 5}, {106, 5}, {212, 5}, {318, 0}}},
    {"a pixel short: the last wraps", 377, 56, {{0, 0}, {106, 0}, {212, 0}, {0, 26}}},
    {"two to a row, each centred in its row", 220, 56, {{0, 0}, {106, 0}, {0, 31}, {106, 26}}},
    {"narrower than an item: one to a row", 50, 108, {{0, 0}, {0, 26}, {0, 52}, {0, 78}}},
};

class FlowLayoutTest : public ::testing::TestWithParam<FlowCase> {};

}  // namespace

TEST_P(FlowLayoutTest, WrapsWhereTheWidthRunsOut)
{
    const FlowCase& c = GetParam();
    QWidget host;
    auto* flow = new appstart::FlowLayout(&host);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(6);
    std::vector<QWidget*> items;
    for (const QSize size : {QSize(100, 20), QSize(100, 20), QSize(100, 20), QSize(60, 30)}) {
        auto* w = new QWidget(&host);
        w->setFixedSize(size);
        flow->addWidget(w);
        items.push_back(w);
    }
    EXPECT_EQ(flow->minimumSize(), QSize(100, 30));
    EXPECT_EQ(flow->sizeHint(), QSize(378, 30));
    EXPECT_EQ(flow->heightForWidth(c.width), c.height);
    flow->setGeometry(QRect(0, 0, c.width, c.height));
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->pos(), c.at[i]) << "item " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, FlowLayoutTest, ::testing::ValuesIn(kFlowCases),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });
