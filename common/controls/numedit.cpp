/*
 * Writes numbers by a picture such as "0.00;-0.00", reads such text back, and builds on both a
 * line edit that filters its input. Typed and pasted characters pass acceptChar, which judges them
 * against the present text. The number stays in value_ until the focus leaves; then readText
 * parses the text, checks the range, and stores the number or shows the old one again. showValue
 * goes the other way and overwrites what stands in the field. saved_ keeps the number from the
 * last focus-in for Escape. Text must be read with the decimal separator it was written with.
 */
#include "numedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// |value| rounded to `decimals` places, halves away from zero, as integer digits (no leading
// zeros, empty for 0) and exactly `decimals` fraction digits. Rounding works on the 15
// significant digits that a double holds reliably, so 2.675 rounds like the decimal it was
// typed as (2.68), not like its binary neighbour 2.67499...
void roundDecimal(double value, int decimals, QString* intPart, QString* fracPart)
{
    // One digit, the point, 14 digits and an exponent: the length hardly depends on the value, so
    // the buffer also holds 1e308.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // buf: d.dddddddddddddde[+-]xx
    QString digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    // 1234.5 prints as 1.23450000000000e+03 and gives 4. 0.05 has exponent -02 and gives -1: one
    // zero stands between the point and the first digit.
    int pointPos = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;  // digits before the decimal point
    if (value == 0) {
        digits.clear();
        pointPos = 0;
    }

    // How many leading digits survive. 2.675 at 2 places keeps 3; the first dropped digit is 5, so
    // 267 becomes 268. At keep = 0 the value can still round up: 0.006 at 2 places leaves no
    // digits, and the carry makes 0.01. A negative keep, as for 0.0004, gives zero.
    const int keep = pointPos + decimals;
    if (keep < digits.size()) {
        bool roundUp = keep >= 0 && digits[keep] >= QLatin1Char('5');
        digits.truncate(std::max(keep, 0));
        if (roundUp) {
            // Carries through nines. 9.995 at 2 places goes from 999 to 000, then gets a 1 in
            // front, and the point moves right to give 10.00.
            int i = digits.size() - 1;
            for (; i >= 0; --i) {
                if (digits[i] == QLatin1Char('9')) {
                    digits[i] = QLatin1Char('0');
                } else {
                    digits[i] = QChar(digits[i].unicode() + 1);
                    break;
                }
            }
            if (i < 0) {
                digits.prepend(QLatin1Char('1'));
                ++pointPos;
            }
        }
    }
    // Digits are now the value's leading digits; place them around the point.
    QString ip, fp;
    // Numbers longer than the 15 known digits are filled with zeros: 1e20 has 21 digits before the
    // point, so six are added.
    if (pointPos > 0) {
        ip = digits.left(pointPos);
        if (ip.size() < pointPos)
            ip += QString(pointPos - ip.size(), QLatin1Char('0'));
        fp = digits.mid(pointPos);
    } else {
        fp = QString(-pointPos, QLatin1Char('0')) + digits;
    }
    if (fp.size() < decimals)
        fp += QString(decimals - fp.size(), QLatin1Char('0'));
    fp.truncate(decimals);
    while (!ip.isEmpty() && ip[0] == QLatin1Char('0'))
        ip.remove(0, 1);
    *intPart = ip;
    *fracPart = fp;
}

// Counts the same zeros that applyPicture later fills, so the fraction has exactly one digit for
// each place.
int decimalsOf(const QString& picture)
{
    const int point = picture.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : int(picture.mid(point + 1).count(QLatin1Char('0')));
}

// Each 0 takes one digit, the first point becomes the separator, and other characters are copied.
// Missing integer digits are filled with zeros (7 in "000" gives "007"). Surplus ones go in before
// the first slot: 1234.5 in "0.00" has extra = 3, so the slot writes "123" and then its own "4",
// giving "1234.50".
QString applyPicture(const QString& picture, const QString& intPart, const QString& fracPart, QChar sep)
{
    const int point = picture.indexOf(QLatin1Char('.'));
    const int intSlots = int((point < 0 ? picture : picture.left(point)).count(QLatin1Char('0')));
    QString intDigits = intPart;
    if (intDigits.size() < intSlots)
        intDigits.prepend(QString(intSlots - intDigits.size(), QLatin1Char('0')));
    const int extra = int(intDigits.size()) - intSlots;  // digits beyond the picture's slots

    QString out;
    int intIdx = 0, fracIdx = 0;
    bool pastPoint = false;
    for (int i = 0; i < picture.size(); ++i) {
        const QChar c = picture[i];
        if (c == QLatin1Char('0') && !pastPoint) {
            if (intIdx == 0)
                out += intDigits.left(extra);
            out += intDigits[extra + intIdx++];
        } else if (c == QLatin1Char('0')) {
            out += fracPart[fracIdx++];
        } else if (c == QLatin1Char('.') && !pastPoint) {
            pastPoint = true;
            // A picture such as ".00" has no integer slot, so the integer digits are written just
            // before the separator: 12.5 gives "12.50", 0.5 gives ".50".
            if (intSlots == 0)
                out += intDigits;
            if (!fracPart.isEmpty())
                out += sep;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Asks the default locale on each call, so a later change of it takes effect at once.
QChar NumberDecimalSeparator()
{
    const QString s = QLocale().decimalPoint();
    return s.isEmpty() ? QLatin1Char('.') : s[0];
}

QString FormatNumberPicture(const QString& Picture, double Value, QChar DecimalSeparator)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    // value() gives an empty string for a section that is not there, so "0.00" alone is a full
    // picture. Sections after the second are ignored.
    const QStringList sections = Picture.split(QLatin1Char(';'));
    const QString positive = sections.value(0);
    const QString negative = sections.value(1);

    bool isNegative = Value < 0;
    QString picture = isNegative && !negative.isEmpty() ? negative : positive;
    QString intPart, fracPart;
    roundDecimal(Value, decimalsOf(picture), &intPart, &fracPart);
    if (isNegative && intPart.isEmpty() && fracPart.count(QLatin1Char('0')) == fracPart.size()) {
        // Rounds to zero: shown as zero, without a minus.
        isNegative = false;
        picture = positive;
        // The positive section may have another number of decimals, so the digits are made anew
        // for it. -0.004 in "0.00;-0.00" ends as "0.00".
        roundDecimal(0, decimalsOf(picture), &intPart, &fracPart);
    }
    // With no picture the number is shown with up to 15 significant digits and its own sign.
    if (picture.isEmpty()) {
        QString general = QString::number(Value, 'g', 15);
        general.replace(QLatin1Char('.'), DecimalSeparator);
        return general;
    }
    QString out = applyPicture(picture, intPart, fracPart, DecimalSeparator);
    // A negative section writes its own sign or brackets. Only without one is a minus put in
    // front, so -2.5 in "0.0" gives "-2.5".
    if (isNegative && picture == positive && negative.isEmpty())
        out.prepend(QLatin1Char('-'));
    return out;
}

// Keeps digits and separators and drops the rest, so spaces and unit signs do no harm. A minus or
// an opening bracket at any place makes the number negative. Text with no digit or separator reads
// as 0. The wrong separator is dropped too: "2,50" read with a point gives 250.
bool ParseNumberText(const QString& Text, QChar DecimalSeparator, double* Value)
{
    const bool negative = Text.contains(QLatin1Char('-')) || Text.contains(QLatin1Char('('));
    std::string kept;
    for (QChar c : Text) {
        if (isAsciiDigit(c))
            kept += char(c.unicode());
        else if (c == DecimalSeparator)
            kept += '.';
    }
    if (kept.empty()) {
        *Value = 0;
        return true;
    }
    double v = 0;
    const char* end = kept.data() + kept.size();
    // from_chars ignores the locale, which is why the separator was turned into a point. It stops
    // at a second point, so "1.2.3" does not reach the end and fails, as does a lone separator.
    // *Value is left alone on failure.
    const auto res = std::from_chars(kept.data(), end, v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(v))
        return false;
    *Value = negative && v != 0 ? -v : v;
    return true;
}

// Decides whether one character may replace the selection, or go in at SelStart if SelLength is 0.
// A point or comma comes back in *Ch as the locale's separator, so the caller must insert *Ch and
// not the key it received.
bool NumberEditAcceptsChar(TNumberEditType Kind, const QString& Text, int SelStart, int SelLength, QChar* Ch,
                           QChar DecimalSeparator)
{
    const QChar minus = QLatin1Char('-');
    QChar c = *Ch;
    if (c == QLatin1Char('.') || c == QLatin1Char(','))
        c = DecimalSeparator;
    *Ch = c;

    const bool digit = isAsciiDigit(c);
    const bool erase = c.unicode() == 8 || c.unicode() == 127;
    const bool allowed =
        digit || erase || (c == minus && Kind != wordvalue) || (c == DecimalSeparator && Kind == floatingpointvalue);
    if (!allowed)
        return false;
    if (erase)
        return true;
    // Judged by position alone, because a lone "-" is not yet a number and the range checks below
    // would refuse it.
    if (c == minus)
        return SelStart == 0;

    SelStart = std::clamp(SelStart, 0, int(Text.size()));
    SelLength = std::clamp(SelLength, 0, int(Text.size()) - SelStart);
    const QString selected = Text.mid(SelStart, SelLength);
    // A second separator is allowed only when it replaces the first.
    if (c == DecimalSeparator)
        return !Text.contains(DecimalSeparator) || (SelLength > 0 && selected.contains(DecimalSeparator));

    // Nothing may go in front of the minus.
    if (!selected.contains(minus) && !Text.isEmpty() && Text.startsWith(minus) && SelStart == 0)
        return false;
    const QString would = Text.left(SelStart) + c + Text.mid(SelStart + SelLength);
    bool ok = false;
    switch (Kind) {
    case integervalue: {
        // A would-be text that does not read as a number (say "--5") is refused too.
        const qlonglong v = would.toLongLong(&ok, 10);
        return ok && v >= -32768 && v <= 32767;
    }
    case longintvalue: {
        // Compared as text: for two strings of ten digits the text order is the numeric order. The
        // negative limit is one higher, so "-2147483648" passes and "2147483648" does not.
        QString rest = would;
        const bool negative = rest.startsWith(minus);
        if (negative)
            rest.remove(0, 1);
        const QString limit = negative ? QStringLiteral("2147483648") : QStringLiteral("2147483647");
        return rest.size() < 10 || (rest.size() == 10 && rest <= limit);
    }
    case wordvalue: {
        const qlonglong v = would.toLongLong(&ok, 10);
        return ok && v <= 65535;
    }
    case floatingpointvalue: return true;
    }
    return false;
}

// ---------------------------------------------------------------- TNumberEdit

namespace {
// event() and keyPressEvent must agree on these keys: the first claims them from shortcuts, the
// second swallows them.
bool isClipboardKey(const QKeyEvent* e)
{
    return e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Paste);
}

// The last check when the entry ends. The key filter is not enough, since erasing is not checked:
// removing the minus from "-32768" leaves 32768, which integervalue does not allow.
bool inKindRange(TNumberEditType kind, double v)
{
    switch (kind) {
    case integervalue: return v >= -32768 && v <= 32767;
    case longintvalue: return v >= -2147483648.0 && v <= 2147483647.0;
    case wordvalue: return v >= 0 && v <= 65535;
    case floatingpointvalue: break;
    }
    return true;
}
}  // namespace

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent)
{
    format_ = DefaultDisplayFormat(kind_);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    resize(121, 25);
    // Text may only come in through the key filter: no drops, no input-method commits.
    setAcceptDrops(false);
    setDragEnabled(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    showValue();
}

QString TNumberEdit::DefaultDisplayFormat(TNumberEditType Kind)
{
    return Kind == floatingpointvalue ? QStringLiteral("0.00;-0.00") : QStringLiteral("0;-0");
}

// Puts the kind's default format back, so SetDisplayFormat must be called after this, not before.
// The value is not checked against the new kind's range.
void TNumberEdit::SetEntryRequired(TNumberEditType Kind)
{
    kind_ = Kind;
    format_ = DefaultDisplayFormat(Kind);
    showValue();
}

void TNumberEdit::SetDisplayFormat(const QString& Format)
{
    if (Format == format_)
        return;
    format_ = Format;
    showValue();
}

// Setting the number already held returns early, so text still being typed stays. A new number
// replaces that text, and no range check is made.
void TNumberEdit::SetValue(double Value)
{
    if (Value == value_)
        return;
    value_ = Value;
    showValue();
    emit valueChanged(value_);
}

void TNumberEdit::showValue()
{
    setText(FormatNumberPicture(format_, value_, NumberDecimalSeparator()));
}

void TNumberEdit::readText()
{
    double v = value_;
    // A refused text leaves value_ as it was, and showValue brings back its text.
    const bool ok = ParseNumberText(text(), NumberDecimalSeparator(), &v) && inKindRange(kind_, v);
    if (!ok) {
        QApplication::beep();
        emit valueRejected();
        showValue();
        return;
    }
    const bool changed = v != value_;
    // Value and text are both up to date before the signal, so a slot that asks for either sees
    // the new state.
    value_ = v;
    showValue();
    if (changed)
        emit valueChanged(value_);
}

bool TNumberEdit::acceptChar(QChar* ch) const
{
    // Without a selection selectionStart() is -1, so the caret position is used instead.
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? selectionLength() : 0;
    return NumberEditAcceptsChar(kind_, text(), start, length, ch, NumberDecimalSeparator());
}

void TNumberEdit::insertFiltered(const QString& Text)
{
    if (isReadOnly())
        return;
    for (QChar c : Text) {
        // The filter passes codes 8 and 127 as erase keys; here they would be inserted as text.
        if (c.unicode() < 32 || c.unicode() == 127)
            continue;
        // Each character is judged against the text that the ones before it have already changed.
        // With a comma as separator, "1 234.5" put into an empty floatingpointvalue field becomes
        // "1234,5".
        if (acceptChar(&c))
            insert(QString(c));
    }
}

bool TNumberEdit::event(QEvent* e)
{
    // Claim the clipboard keys so that no window shortcut gets them; keyPressEvent drops them.
    if (e->type() == QEvent::ShortcutOverride && isClipboardKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QLineEdit::event(e);
}

void TNumberEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // The text is put back even if value_ never changed, since typing does not touch value_
        // before the focus leaves.
        const bool changed = value_ != saved_;
        value_ = saved_;
        showValue();
        selectAll();
        if (changed)
            emit valueChanged(value_);
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (isClipboardKey(e)) {
        e->accept();
        return;
    }
    const QString t = e->text();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    // Ctrl with Alt is not counted, because AltGr may arrive that way and types real characters,
    // which must pass the filter.
    const bool ctrlOnly = mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    // Enter, erasing, caret movement and Ctrl shortcuts: the base never puts text in for them.
    if (t.isEmpty() || ctrlOnly || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter
        || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // One key event may carry several characters, so they go through the same path as a paste.
    if (t.size() != 1) {
        insertFiltered(t);
        e->accept();
        return;
    }
    QChar c = t[0];
    if (c.unicode() < 32 || c.unicode() == 127 || !acceptChar(&c)) {
        e->accept();
        return;
    }
    if (c == t[0]) {
        QLineEdit::keyPressEvent(e);
    } else {
        // "." or "," typed: the locale's separator goes in instead.
        QKeyEvent replaced(e->type(), e->key(), e->modifiers(), QString(c), e->isAutoRepeat(), e->count());
        QLineEdit::keyPressEvent(&replaced);
        // The base handled a copy, so its verdict is carried back to the real event.
        e->setAccepted(replaced.isAccepted());
    }
}

void TNumberEdit::focusInEvent(QFocusEvent* e)
{
    saved_ = value_;
    QLineEdit::focusInEvent(e);
    selectAll();
    // A mouse click that brought the focus places the caret after this; select again then.
    if (e->reason() == Qt::MouseFocusReason)
        QTimer::singleShot(0, this, [this] {
            // The focus may have moved on before the timer fires. With this as its context, the
            // call is dropped if the field is destroyed first.
            if (hasFocus())
                selectAll();
        });
}

void TNumberEdit::focusOutEvent(QFocusEvent* e)
{
    // A context menu takes the focus only for a moment; the entry is not over yet.
    if (e->reason() != Qt::PopupFocusReason)
        readText();
    QLineEdit::focusOutEvent(e);
}

void TNumberEdit::contextMenuEvent(QContextMenuEvent* e)
{
    // Our own menu, so that its paste goes through the key filter.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("numberEditMenu"));
    // popup() returns at once, so the menu must outlive this function and delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool writable = !isReadOnly();
    const bool selection = hasSelectedText();
    auto add = [&](const QString& text, const char* name, bool enabled, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
    };
    add(QStringLiteral("Отменить"), "edit-undo", writable && isUndoAvailable(), [this] { undo(); });
    add(QStringLiteral("Повторить"), "edit-redo", writable && isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add(QStringLiteral("Вырезать"), "edit-cut", writable && selection, [this] { cut(); });
    add(QStringLiteral("Копировать"), "edit-copy", selection, [this] { copy(); });
    // The clipboard is read again when the item is chosen, as its text may have changed since the
    // menu opened.
    add(QStringLiteral("Вставить"), "edit-paste",
        writable && !QGuiApplication::clipboard()->text(QClipboard::Clipboard).isEmpty(),
        [this] { insertFiltered(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); });
    add(QStringLiteral("Удалить"), "edit-delete", writable && selection, [this] { del(); });
    menu->addSeparator();
    add(QStringLiteral("Выделить все"), "select-all", !text().isEmpty(), [this] { selectAll(); });
    menu->popup(e->globalPos());
    e->accept();
}

void TNumberEdit::mouseReleaseEvent(QMouseEvent* e)
{
    // The middle-button paste of X11 goes through the filter as well.
    if (e->button() == Qt::MiddleButton) {
        if (QGuiApplication::clipboard()->supportsSelection() && rect().contains(e->position().toPoint())) {
            // Dropping the selection first makes the pasted text go in at the caret instead of
            // replacing the selected text.
            deselect();
            insertFiltered(QGuiApplication::clipboard()->text(QClipboard::Selection));
        }
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}
