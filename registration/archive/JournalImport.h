#pragma once
// Which lines of a file become archived measurements when a journal is imported. A journal is
// text in code page 1251, one line per row: the 31 cells of journal columns 1..31 joined by
// TABs, each line ended by CR LF, the last line the entry row.
//
// A line is a measurement only when it has exactly the 31 fields, a readable date and values
// that are numbers, and is ended. A file is refused whole, nothing of it kept, when it is no
// journal (not one line of 31 fields), holds bytes no text holds, is UTF-8 with Cyrillic in it
// (a journal re-encoded: every name would come in garbled), or is damaged within (a line of
// another count of fields, a date that cannot be read). A line cut off (the last one, without
// its line end) or with a value that is no number is left out and reported; a line without a
// date is no measurement (the entry row with a sample typed ahead, a row typed by hand).

#include "ArchiveRow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace archive {

enum class JournalLineKind {
    Measurement,
    Empty,       // no cell filled, or only a sample (calibration) without date and values: not reported
    NoDate,      // values without a date: reported, left out
    BadValue,    // a value cell that is no number: reported, left out
    Cut,         // the last line without its line end: reported, left out
    BadDate,     // a date that cannot be read: the file is damaged
    FieldCount,  // not 31 fields: the file is damaged, or no journal
};

struct JournalLineCheck {
    JournalLineKind kind = JournalLineKind::Empty;
    QStringList cells;  // journal cells 1..31 when the line has them
    int column = 0;     // BadValue: the journal column of the value; FieldCount: the fields found
    QString text;       // BadDate, BadValue: the text that cannot be read
};

// One line of the file as decoded, without its line end; `ended`: a line end followed it.
JournalLineCheck CheckJournalLine(const QString& line, bool ended);

struct JournalImport {
    QString error;  // non-empty: the file is refused whole, this is why (Russian, names the file)
    std::vector<ArchiveRow> rows;
    QStringList notes;  // the lines left out and why (Russian), in file order
};

// The measurements of a journal file's bytes, with the captions 0..31 of the settings and where
// they come from (`journal`: the file's absolute path kept with each row; `shown`: its name in
// messages). Lines of equal content are numbered in file order (NumberOccurrences).
JournalImport ReadJournalImport(const QByteArray& bytes, const QStringList& captions, const QString& station,
                                const QString& host, const QString& journal, const QString& shown);

}  // namespace archive
