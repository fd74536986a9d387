/*
 * Drives the about window through a real, shown form, with key, click and mouse move events sent
 * to its widgets. The fixture hands the form fixed contacts and a callback that stores each
 * requested URL, so that the link tests can read what was opened. The cursor tests watch the
 * application-wide override cursor, state that outlives a form and is therefore emptied after
 * every fixture test. The last test builds forms of its own, because it needs different contacts
 * for each case.
 */
#include "AboutForm.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

const TAboutContacts kContacts{QStringLiteral("info@lab.test"), QStringLiteral("www.lab.test"),
                               QStringLiteral("тел./факс: 12-34-56")};

struct AboutFixture : ::testing::Test {
    QList<QUrl> opened;
    // The callback writes to opened, so opened has to stay declared before the form: members are
    // destroyed in reverse order, and the list then outlives the form.
    TfrmSAbout form{nullptr, kContacts, [this](const QUrl& url) { opened << url; }};

    void SetUp() override
    {
        form.show();
        // A fatal failure here keeps the test body from running on a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    void TearDown() override
    {
        // Override cursors form a stack, so a single restore could leave one behind for the next
        // test.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    static void moveOver(QWidget* w, QPoint pos)
    {
        // Sent straight to the widget and handled before sendEvent returns: the real pointer's
        // place plays no part, and hand() can be asked at once.
        QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    static bool hand()
    {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::PointingHandCursor;
    }
    // A point of the group box with none of its labels or the picture under it.
    QPoint bareGroupBoxPoint() const
    {
        // Scans a grid of points 3 pixels apart until childAt finds no child. With the box fully
        // covered the result is (0, 0).
        for (int y = 5; y < form.GroupBox1->height(); y += 3)
            for (int x = 5; x < form.GroupBox1->width(); x += 3)
                if (!form.GroupBox1->childAt(x, y))
                    return {x, y};
        return {};
    }
};

}  // namespace

TEST_F(AboutFixture, ShowsItsTextsAndLayout)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(form.lblProgName->text(), QStringLiteral("Тарво-2.Регистрация измерений"));
    EXPECT_EQ(form.lblCompanyName->text(), QStringLiteral("ООО НПП «СЕНВАР»"));
    // The project's version, between the name and the company, apart from both.
    EXPECT_EQ(form.lblVersion->text(), QStringLiteral("Версия ") + QStringLiteral(PROJECT_VERSION));
    EXPECT_LE(form.lblProgName->geometry().bottom(), form.lblVersion->y());
    EXPECT_LE(form.lblVersion->geometry().bottom(), form.lblCompanyName->y());
    EXPECT_EQ(form.lblTel->text(), kContacts.telephone);
    EXPECT_EQ(form.lblemail->text(), kContacts.email);
    EXPECT_EQ(form.lblSite->text(), kContacts.site);
    EXPECT_EQ(form.Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(form.size(), QSize(444, 228));
    EXPECT_EQ(form.lblSite->pos(), QPoint(176, 132));
    EXPECT_EQ(form.lblemail->pos(), QPoint(296, 132));
    // right() is the last column inside the label, x + width - 1, so with the site at 176 and the
    // mail address at 296 the site's label may be at most 121 pixels wide.
    EXPECT_LE(form.lblSite->geometry().right(), form.lblemail->x()) << "the two links overlap";
    for (const char* name :
         {"GroupBox1", "Image1", "lblProgName", "lblVersion", "lblCompanyName", "lblTel", "lblSite", "lblemail", "Button1"})
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(AboutFixture, EscapeDoesNotCloseButOkDoes)
{
    // A QDialog rejects itself on Escape by default, and a key the button ignores travels on to
    // the dialog, so both routes are tried.
    for (QWidget* target : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.Button1)}) {
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
    }
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(AboutFixture, CloseBoxCloses)
{
    // close() returns false when the close event is refused, so ignoring Escape must not block
    // this way out as well.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(AboutFixture, LinksOpenMailAndWeb)
{
    QTest::mouseClick(form.lblemail, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(form.lblSite, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("mailto:") + kContacts.email));
    // The configured site is a bare host name; the form has to put the scheme before it, or QUrl
    // would take the name for a path and host() would be empty.
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("http"));
    EXPECT_EQ(opened[1].host(), kContacts.site);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(AboutFixture, HandOverLinksUntilTheGroupBoxItself)
{
    ASSERT_FALSE(hand());
    moveOver(form.lblSite, {2, 2});
    EXPECT_TRUE(hand());
    moveOver(form.lblemail, {2, 2});
    EXPECT_TRUE(hand());
    // Onto the picture: the hand stays.
    moveOver(form.Image1, {20, 20});
    EXPECT_TRUE(hand());
    moveOver(form.GroupBox1, bareGroupBoxPoint());
    // Two links were passed in a row: had each pushed its own hand, one restore would still leave
    // a hand here.
    EXPECT_FALSE(hand());
    // Moving over the group box again changes nothing, and the hand comes back over a link.
    moveOver(form.GroupBox1, bareGroupBoxPoint());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    moveOver(form.lblemail, {2, 2});
    EXPECT_TRUE(hand());
}

TEST_F(AboutFixture, HandDoesNotOutliveTheWindow)
{
    moveOver(form.lblSite, {2, 2});
    ASSERT_TRUE(hand());
    // The window closes with the pointer still over a link, so no move over the group box comes to
    // take the hand away.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(AboutWindow, LinesWithoutAConfiguredValueAreHidden)
{
    struct Case {
        TAboutContacts contacts;
        bool tel, site, email;
    } cases[] = {
        {{}, false, false, false},  // the default: no contact is made up
        {{QString(), QStringLiteral("www.lab.test"), QString()}, false, true, false},
        {{QStringLiteral("a@b.test"), QString(), QStringLiteral("тел.: 1")}, true, false, true},
    };
    for (const Case& c : cases) {
        TfrmSAbout form(nullptr, c.contacts, [](const QUrl&) {});
        form.show();
        // isVisible() is true only when the parents are shown too, which is why the form is shown
        // before the labels are asked.
        EXPECT_EQ(form.lblTel->isVisible(), c.tel);
        EXPECT_EQ(form.lblSite->isVisible(), c.site);
        EXPECT_EQ(form.lblemail->isVisible(), c.email);
        EXPECT_TRUE(form.lblProgName->isVisible());
    }
}
