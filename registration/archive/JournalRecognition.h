#pragma once
// Whether a file's bytes read as a Tarvo2 journal, before Open puts any of it into the grid: a
// PDF, a picture or a foreign text opened by mistake must not become journal rows (its last
// line would be taken for the entry row and its text for the next sample's name).
//
// A journal is what the program itself writes: text in code page 1251 (no control bytes but
// TAB and the line ends, not UTF-8), one line per row of the 31 journal cells joined by TABs,
// a readable date wherever a date is filled, the last line the entry row. Even an empty journal
// is saved as its entry row (30 TABs and CR LF), so a file of no bytes is no journal. Lines
// without anything in them are let through, as the import lets them. A last line cut off
// (without its line end) still opens, everything it held kept, with a warning: refusing it
// would keep the journal's rows from their owner over one damaged line.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <vector>

namespace archive {

// Bytes no text file holds: control characters but TAB and the line ends.
bool IsBinaryByte(unsigned char c);

// A line of a file's bytes and whether it had its line end (CR LF, LF or CR).
struct FileLine {
    QByteArrayView bytes;
    bool ended = false;
};

// The lines of a whole file, pointing into `bytes`.
std::vector<FileLine> SplitLines(QByteArrayView bytes);

enum class JournalVerdictKind {
    Journal,
    Cut,      // a journal whose last line has no line end: opens, with the warning
    Empty,    // no bytes at all
    Binary,   // bytes no text holds (a PDF, a picture, a program)
    Utf8,     // text in UTF-8 with Cyrillic in it: a journal re-encoded, or a foreign text
    Foreign,  // text, but not one line of the journal's 31 fields
    Damaged,  // a line of another count of fields, or a date that cannot be read
};

struct JournalVerdict {
    JournalVerdictKind kind = JournalVerdictKind::Journal;
    int line = 0;    // the line (from 1) the verdict points at; 0 when none
    QString reason;  // Russian, for the user; empty for a sound journal
    // The file may be opened as a journal (a cut one with its warning).
    bool Opens() const { return kind == JournalVerdictKind::Journal || kind == JournalVerdictKind::Cut; }
};

// The same rules fed one line at a time, so a large journal is judged while it is read in
// pieces and never needs to be held whole.
class JournalRecogniser {
public:
    // Each line of the file in order, without its line end; `ended`: a line end followed it.
    void Line(QByteArrayView bytes, bool ended);
    JournalVerdict Verdict() const;

private:
    int lines_ = 0;
    int binaryLine_ = 0;
    bool pdf_ = false;
    bool bom_ = false;
    bool high_ = false;      // a byte above 127 was seen
    bool utf8Valid_ = true;  // every line so far is valid UTF-8
    bool utf8Cyrillic_ = false;
    bool journalLine_ = false;  // a line of exactly 31 fields was seen
    JournalVerdict damaged_;    // the first damaged line
    JournalVerdict cut_;
    QStringDecoder cp1251_{"windows-1251"};
};

// The verdict on a whole file's bytes.
JournalVerdict RecogniseJournal(QByteArrayView bytes);

}  // namespace archive
