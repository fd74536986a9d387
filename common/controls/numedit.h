#pragma once
// TNumberEdit: a one-line box for a number. It keeps the number as Value, shows it through a
// number picture (DisplayFormat) while not being edited, lets through only the keys that fit
// the kind of number (with a range check for the integer kinds), reads the text back into
// Value when the focus leaves, and Escape brings back the value it had on entry.

#include <QChar>
#include <QLineEdit>
#include <QString>

// Kinds of number, in this order.
enum TNumberEditType {
    integervalue = 0,        // -32768..32767
    longintvalue = 1,        // -2147483648..2147483647
    floatingpointvalue = 2,  // any, with the decimal separator
    wordvalue = 3,           // 0..65535
};

// The locale's decimal separator (QLocale()).
QChar NumberDecimalSeparator();

// Formats Value by a picture of up to two sections "positive;negative": each "0" is a digit that
// is always shown, the first "." places the decimal separator and gives the number of decimals
// the value is rounded to (halves away from zero), every other character is copied. The negative
// section carries its own minus sign; without one, negative values get "-" in front of the first.
// A value that rounds to zero counts as not negative.
QString FormatNumberPicture(const QString& Picture, double Value, QChar DecimalSeparator);

// Reads a box's text: negative when it holds "-" or "(" anywhere; only digits and the separator
// count. Empty gives 0. False (Value untouched) when what remains is not a decimal number.
bool ParseNumberText(const QString& Text, QChar DecimalSeparator, double* Value);

// The key filter for one typed character. Text and the selection (start, length; length 0 with
// the caret at SelStart) are the box's before the key. Ch is replaced by the decimal separator
// when it is "." or ",". True when the character may go into the text.
// Backspace (8) and code 127 are let through; every other control character is not.
bool NumberEditAcceptsChar(TNumberEditType Kind, const QString& Text, int SelStart, int SelLength, QChar* Ch,
                           QChar DecimalSeparator);

class TNumberEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(TNumberEditType EntryRequired READ EntryRequired WRITE SetEntryRequired)
    Q_PROPERTY(QString DisplayFormat READ DisplayFormat WRITE SetDisplayFormat)
    Q_PROPERTY(double Value READ Value WRITE SetValue NOTIFY valueChanged)
    Q_PROPERTY(Qt::Alignment Alignment READ Alignment WRITE SetAlignment)
public:
    // Defaults: floatingpointvalue, "0.00;-0.00", value 0, right-aligned, 121 x 25.
    explicit TNumberEdit(QWidget* parent = nullptr);

    TNumberEditType EntryRequired() const { return kind_; }
    // Also sets the kind's default DisplayFormat and shows the value again.
    void SetEntryRequired(TNumberEditType Kind);
    QString DisplayFormat() const { return format_; }
    void SetDisplayFormat(const QString& Format);
    // The value last set or read back from the text (typing changes it only when focus leaves).
    double Value() const { return value_; }
    void SetValue(double Value);
    Qt::Alignment Alignment() const { return alignment(); }
    void SetAlignment(Qt::Alignment Align) { setAlignment(Align); }
    // The value at the moment the box last got the focus.
    double SavedValue() const { return saved_; }

    // The default display format of a kind: "0;-0", or "0.00;-0.00" for floatingpointvalue.
    static QString DefaultDisplayFormat(TNumberEditType Kind);

signals:
    void valueChanged(double Value);
    // The text read at focus-out was not a number (or out of the kind's range); the box beeped
    // and shows the old value again.
    void valueRejected();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void showValue();
    void readText();
    // Puts Text in as if typed character by character; what the filter refuses is dropped.
    void insertFiltered(const QString& Text);
    bool acceptChar(QChar* ch) const;

    TNumberEditType kind_ = floatingpointvalue;
    QString format_;
    double value_ = 0;
    double saved_ = 0;
};
