/*
 * Drives a number box through real key, focus and menu events, and checks the number formatting
 * and parsing functions directly. The fixture shows a window with the box and a second edit. A
 * typical test sets kind or value, moves the focus in, types, and moves the focus out, which is
 * when the text is parsed into the value and redrawn in the display format. The expected texts
 * depend on the default locale, which the fixture sets before it builds the widgets.
 */
#include "numedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>

namespace {

// A window with the box and a second edit that takes the focus away from it.
class NumberEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The C locale makes the point the separator, so the expected texts hold on a system of
        // any language.
        QLocale::setDefault(QLocale::c());
        window = std::make_unique<QWidget>();
        window->resize(300, 100);
        edit = new TNumberEdit(window.get());
        edit->setObjectName("NumberEdit1");
        sink = new QLineEdit(window.get());
        sink->move(0, 50);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Focus events go to widgets of the active window, so the first focusIn would be lost
        // without this wait. A failed ASSERT in SetUp skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        sink->setFocus(Qt::TabFocusReason);  // the box gets its focus-in from the test
        ASSERT_TRUE(sink->hasFocus());
    }
    void TearDown() override
    {
        // Deletes edit and sink as well, since the window is their parent.
        window.reset();
        QLocale::setDefault(QLocale::system());
    }

    void focusIn()
    {
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(edit->hasFocus());
    }
    void focusOut()
    {
        sink->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(edit->hasFocus());
    }
    // Puts the box in a state as if the user had typed Text and then set the selection.
    void prepare(TNumberEditType kind, const QString& text, int selStart, int selLength)
    {
        // The kind comes first because setting it resets the format and redraws the text. Focus-in
        // selects the whole text, so text and selection are put in place only after it. setText
        // does not pass through the key filter.
        edit->SetEntryRequired(kind);
        focusIn();
        edit->setText(text);
        if (selLength > 0)
            edit->setSelection(selStart, selLength);
        else
            edit->setCursorPosition(selStart);
    }
    void type(const QString& keys)
    {
        // One key event per character, so each key is judged against the text the previous keys
        // left.
        for (QChar c : keys)
            QTest::keyClick(edit, c.toLatin1());
    }

    std::unique_ptr<QWidget> window;
    TNumberEdit* edit = nullptr;
    QLineEdit* sink = nullptr;
};

// One row of the key filter table. A refused key changes nothing, and the keys behind it are still
// tried.
struct KeyCase {
    const char* name;
    TNumberEditType kind;
    const char* text;
    int selStart;
    int selLength;  // 0: caret at selStart
    const char* keys;
    const char* expected;
};

// A failing case is reported by what was typed into what, not as the case's bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << '"' << c.keys << "\" typed into \"" << c.text << '"';
}

// In the three whole-number kinds a digit is refused when the resulting text leaves the range:
// "6553" plus 6 would be 65536. The replaced selection is taken into account, so 7 over the last
// digit of "-2147483648" passes and 9 does not. Length counts too: the eleventh digit of
// "00000000001" is dropped although the value would be 1. Before a minus a further minus is taken
// but a digit is not, hence "--5". A separator is refused while another one stays outside the
// selection.
const KeyCase kKeyCases[] = {
    {"word 65535 accepted", wordvalue, "6553", 4, 0, "5", "65535"},
    {"word 65536 refused", wordvalue, "6553", 4, 0, "6", "6553"},
    {"word minus refused", wordvalue, "6553", 4, 0, "-", "6553"},
    {"word point refused", wordvalue, "6553", 4, 0, ".", "6553"},
    {"word digit over selection", wordvalue, "0", 0, 1, "7", "7"},
    {"word typed past limit", wordvalue, "", 0, 0, "65536", "6553"},
    {"word letters and blanks", wordvalue, "", 0, 0, "1a 2+", "12"},
    {"integer lower limit", integervalue, "", 0, 0, "-32768", "-32768"},
    {"integer below lower limit", integervalue, "", 0, 0, "-327680", "-32768"},
    {"integer above upper limit", integervalue, "", 0, 0, "32768", "3276"},
    {"integer minus only at start", integervalue, "12", 2, 0, "-", "12"},
    {"integer minus at start", integervalue, "12", 0, 0, "-", "-12"},
    {"integer nothing before minus", integervalue, "-5", 0, 0, "3", "-5"},
    {"integer over selected minus", integervalue, "-5", 0, 1, "3", "35"},
    {"integer second minus then digit", integervalue, "-5", 0, 0, "-3", "--5"},
    {"integer point refused", integervalue, "1", 1, 0, ".,", "1"},
    {"longint upper limit", longintvalue, "", 0, 0, "21474836470", "2147483647"},
    {"longint above upper limit", longintvalue, "", 0, 0, "2147483648", "214748364"},
    {"longint lower limit", longintvalue, "", 0, 0, "-21474836480", "-2147483648"},
    {"longint 9 over last digit", longintvalue, "-2147483648", 10, 1, "9", "-2147483648"},
    {"longint 7 over last digit", longintvalue, "-2147483648", 10, 1, "7", "-2147483647"},
    {"longint eleven digits", longintvalue, "", 0, 0, "00000000001", "0000000000"},
    {"float second separator refused", floatingpointvalue, "12.5", 4, 0, ",.", "12.5"},
    {"float separator over selected 2.5", floatingpointvalue, "12.5", 1, 3, ",", "1."},
    {"float selection without separator", floatingpointvalue, "12.5", 0, 1, ".", "12.5"},
    {"float typed number", floatingpointvalue, "", 0, 0, "-1.5x", "-1.5"},
    {"float comma becomes point", floatingpointvalue, "", 0, 0, "3,25", "3.25"},
    {"float no range check", floatingpointvalue, "", 0, 0, "99999999999", "99999999999"},
};

class KeyFilterTable : public NumberEditTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyFilterTable, TypedKeys)
{
    const KeyCase& c = GetParam();
    prepare(c.kind, QString::fromLatin1(c.text), c.selStart, c.selLength);
    type(QString::fromLatin1(c.keys));
    EXPECT_EQ(edit->text().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyFilterTable, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             std::string n = info.param.name;
                             // Test names take only letters, digits and underscores, and must stay
                             // distinct after the replacement. The cast is needed because isalnum
                             // is undefined for negative char values.
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST_F(NumberEditTest, DefaultsOnCreation)
{
    TNumberEdit box;
    EXPECT_EQ(box.EntryRequired(), floatingpointvalue);
    EXPECT_EQ(box.DisplayFormat(), "0.00;-0.00");
    EXPECT_EQ(box.Value(), 0.0);
    EXPECT_EQ(box.text(), "0.00");
    EXPECT_TRUE(box.Alignment() & Qt::AlignRight);
    EXPECT_EQ(box.size(), QSize(121, 25));
}

TEST_F(NumberEditTest, LocaleSeparatorReplacesPointAndComma)
{
    // The box was built under the C locale, so the comma can appear only if the separator is
    // looked up later than construction.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    prepare(floatingpointvalue, "", 0, 0);
    type("3.5");
    EXPECT_EQ(edit->text(), "3,5");
    type(",.");
    EXPECT_EQ(edit->text(), "3,5");
    focusOut();
    EXPECT_DOUBLE_EQ(edit->Value(), 3.5);
    EXPECT_EQ(edit->text(), "3,50");
}

TEST_F(NumberEditTest, WordBoxDigitOverSelectionThenLeaving)
{
    edit->SetEntryRequired(wordvalue);
    focusIn();
    // Focus-in leaves the zero selected, so the 7 replaces it; with a bare caret the text would
    // become "07" or "70".
    EXPECT_EQ(edit->text(), "0");
    EXPECT_EQ(edit->selectedText(), "0");
    type("7");
    focusOut();
    EXPECT_EQ(edit->Value(), 7.0);
    EXPECT_EQ(edit->text(), "7");
}

TEST_F(NumberEditTest, EscapeRestoresValueOnEntry)
{
    edit->SetValue(2.5);
    focusIn();
    type("99");
    EXPECT_EQ(edit->text(), "99");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "2.50");
    EXPECT_EQ(edit->selectedText(), "2.50");
    focusOut();
    EXPECT_DOUBLE_EQ(edit->Value(), 2.5);
}

TEST_F(NumberEditTest, EscapeAfterValueChangedInBetween)
{
    // The saved value is the one at focus-in, not the one set later.
    edit->SetValue(1);
    focusIn();
    edit->SetValue(4);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->Value(), 1.0);
    EXPECT_EQ(edit->text(), "1.00");
}

TEST_F(NumberEditTest, OpeningParenthesisMeansNegative)
{
    focusIn();
    edit->setText("(12.346");
    focusOut();
    EXPECT_DOUBLE_EQ(edit->Value(), -12.346);
    EXPECT_EQ(edit->text(), "-12.35");
}

TEST_F(NumberEditTest, TextThatIsNoNumberBeepsAndKeepsValue)
{
    edit->SetValue(5);
    // A refused text must raise this signal once, and the box falls back to its last value, so
    // "1.2.3" gives way to "5.00".
    QSignalSpy rejected(edit, &TNumberEdit::valueRejected);
    focusIn();
    edit->setText("1.2.3");
    focusOut();
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(edit->Value(), 5.0);
    EXPECT_EQ(edit->text(), "5.00");
}

TEST_F(NumberEditTest, EmptyTextGivesZero)
{
    edit->SetValue(5);
    focusIn();
    edit->setText("");
    focusOut();
    EXPECT_EQ(edit->Value(), 0.0);
    EXPECT_EQ(edit->text(), "0.00");
}

TEST_F(NumberEditTest, IntegerOutOfRangeAfterErasingMinusIsRefused)
{
    // Backspace is never range-checked, so "-32768" can lose its minus; 32768 must not become
    // the value of an integervalue box.
    edit->SetEntryRequired(integervalue);
    edit->SetValue(-32768);
    QSignalSpy rejected(edit, &TNumberEdit::valueRejected);
    focusIn();
    edit->setCursorPosition(1);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "32768");
    focusOut();
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(edit->Value(), -32768.0);
    EXPECT_EQ(edit->text(), "-32768");
}

TEST_F(NumberEditTest, EnterNeverReachesText)
{
    edit->SetEntryRequired(wordvalue);
    focusIn();
    edit->setText("12");
    edit->setCursorPosition(1);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(edit->text(), "12");
    EXPECT_EQ(edit->Value(), 0.0);  // taken over only when the focus leaves
}

TEST_F(NumberEditTest, ClipboardKeysHaveNoEffect)
{
    // This action would fire if the box let the paste shortcut through to its window. As a local
    // it is destroyed, and taken off the window, before TearDown deletes the window's children.
    QAction windowPaste(window.get());
    windowPaste.setShortcut(QKeySequence::Paste);
    window->addAction(&windowPaste);
    QSignalSpy windowPasteSpy(&windowPaste, &QAction::triggered);

    // A paste behind "12" would give "1277", which is within the word range, so the range check
    // alone would not stop it.
    QGuiApplication::clipboard()->setText("77");
    edit->SetEntryRequired(wordvalue);
    focusIn();
    edit->setText("12");
    edit->setCursorPosition(2);
    QTest::keySequence(edit, QKeySequence::Paste);
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "12");
    // With everything selected, a working Cut would empty the box and a working Copy would put
    // "12" on the clipboard.
    edit->selectAll();
    QTest::keySequence(edit, QKeySequence::Cut);
    EXPECT_EQ(edit->text(), "12");
    QTest::keySequence(edit, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "77");
    EXPECT_EQ(windowPasteSpy.count(), 0);
}

TEST_F(NumberEditTest, ContextMenuPasteIsFiltered)
{
    QGuiApplication::clipboard()->setText("7a0-0\n00");
    edit->SetEntryRequired(wordvalue);
    focusIn();
    edit->setText("");
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &ev);
    // The menu must still exist when sendEvent returns, so the box has to open it without waiting
    // for a choice.
    QMenu* menu = edit->findChild<QMenu*>("numberEditMenu");
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == "edit-paste")
            paste = a;
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    menu->close();
    // "70000" would exceed 65535, so the last zero is dropped like a typed one.
    EXPECT_EQ(edit->text(), "7000");
}

TEST_F(NumberEditTest, EntryRequiredResetsDisplayFormat)
{
    edit->SetEntryRequired(wordvalue);
    edit->SetDisplayFormat("000");
    edit->SetValue(7);
    EXPECT_EQ(edit->text(), "007");
    // Setting the kind discards the custom "000" but keeps the value: 7 shows as "7.00" here and
    // as "7" for longintvalue.
    edit->SetEntryRequired(floatingpointvalue);
    EXPECT_EQ(edit->DisplayFormat(), "0.00;-0.00");
    EXPECT_EQ(edit->text(), "7.00");
    edit->SetEntryRequired(longintvalue);
    EXPECT_EQ(edit->DisplayFormat(), "0;-0");
    EXPECT_EQ(edit->text(), "7");
}

TEST_F(NumberEditTest, ValueChangedOnlyOnChange)
{
    QSignalSpy changed(edit, &TNumberEdit::valueChanged);
    edit->SetValue(0);
    EXPECT_EQ(changed.count(), 0);
    edit->SetValue(3);
    EXPECT_EQ(changed.count(), 1);
    focusIn();
    // Replaces the selected "3.00" by the same number: leaving redraws the text but raises no
    // signal, as the value stays 3.
    type("3");
    focusOut();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(edit->text(), "3.00");
}

// ---- number pictures

struct PictureCase {
    const char* picture;
    double value;
    char separator;
    const char* expected;
};

TEST(NumberPicture, Table)
{
    // The part behind the semicolon serves negative values and brings its own signs, so -2.25
    // gives "(2.3)"; without it a minus is put in front. Halves round away from zero by decimal
    // digits: 2.675 gives "2.68" although its binary double lies slightly below. A value that
    // rounds to zero loses its sign, so -0.4 shows "0". Zeros are a minimum of digits: "000" pads
    // 7 to "007", while "0.0" still writes the whole part of 123.45.
    const PictureCase cases[] = {
        {"0;-0", -5, '.', "-5"},
        {"0;-0", 12.6, '.', "13"},
        {"0;-0", 12.5, '.', "13"},
        {"0;-0", -12.5, '.', "-13"},
        {"0;-0", 0, '.', "0"},
        {"0;-0", -0.4, '.', "0"},
        {"0;-0", 65535, '.', "65535"},
        {"0;-0", -2147483648.0, '.', "-2147483648"},
        {"0.00;-0.00", 3.14159, '.', "3.14"},
        {"0.00;-0.00", 3.14159, ',', "3,14"},
        {"0.00;-0.00", -12.346, '.', "-12.35"},
        {"0.00;-0.00", 0, '.', "0.00"},
        {"0.00;-0.00", 2.675, '.', "2.68"},
        {"0.00;-0.00", 0.125, '.', "0.13"},
        {"0.00;-0.00", 9.999, '.', "10.00"},
        {"0.00;-0.00", -0.001, '.', "0.00"},
        {"0.00;-0.00", 0.05, '.', "0.05"},
        {"0.00;-0.00", 123456789.5, '.', "123456789.50"},
        {"0.0", -1.25, '.', "-1.3"},
        {"000", 7, '.', "007"},
        {"0.0", 123.45, '.', "123.5"},
        {".00", 0.5, '.', ".50"},
        {".00", 12.5, '.', "12.50"},
        {"0.00 mg", 1.5, '.', "1.50 mg"},
        {"0.0;(0.0)", -2.25, '.', "(2.3)"},
        {"0.0;(0.0)", 2.25, '.', "2.3"},
        {"0;-0", 1e20, '.', "100000000000000000000"},
    };
    for (const PictureCase& c : cases) {
        EXPECT_EQ(FormatNumberPicture(c.picture, c.value, QLatin1Char(c.separator)).toStdString(), c.expected)
            << c.picture << " " << c.value;
    }
}

TEST(NumberText, Parse)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Blanks, letters and, here, the comma are skipped, so "1 234" is 1234 and "abc" counts as
    // empty, which is 0. A minus works behind the digits as well. Two separators, or a separator
    // without a digit, are refused.
    const Case cases[] = {
        {"12.5", true, 12.5}, {"-3", true, -3},      {"(12.346", true, -12.346}, {"5-", true, -5},  {"", true, 0},
        {"abc", true, 0},     {"-", true, 0},        {"12.", true, 12},          {".5", true, 0.5}, {"1.2.3", false, 0},
        {".", false, 0},      {"1 234", true, 1234}, {"1,5", true, 15},  // the comma is not the separator here
    };
    for (const Case& c : cases) {
        // 42 is a marker: a refused text must leave the caller's variable untouched.
        double v = 42;
        EXPECT_EQ(ParseNumberText(c.text, QLatin1Char('.'), &v), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 42) << c.text;
    }
    double v = 0;
    EXPECT_TRUE(ParseNumberText("-1,25", QLatin1Char(','), &v));
    EXPECT_DOUBLE_EQ(v, -1.25);
    v = 1;
    ASSERT_TRUE(ParseNumberText("-", QLatin1Char('.'), &v));
    // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(v));  // no "-0.00" shown later
}

}  // namespace
