#pragma once
// The journal file: one line per journal row (grid columns 1..31 joined by TABs, CR LF), in
// code page 1251, no header line; the last line is the entry row.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

namespace tarvo {

struct JournalStamp;

// The journal's columns, as the grid shows them and the file stores them.
constexpr int kColumnCount = 32;
constexpr int kFirstValueColumn = 5;  // columns 5..31 hold the 27 measured values
constexpr int kSampleColumn = 1;
constexpr int kDateColumn = 2;
constexpr int kTimeColumn = 3;
constexpr int kCalibrationColumn = 4;


// Journal rows from the file's bytes, each 32 cells with column 0 (the row number) empty.
// Fields past the 31st run into column 31. A last line with an empty date is the entry row
// again; otherwise an empty entry row follows. An empty file gives one empty entry row.
std::vector<QStringList> ParseJournal(const QByteArray& bytes);
// The rows ParseJournal gives, each as one line of its 32 cells joined by TABs, handed to
// `batch` in order, at most batchRows at a time, so that a large journal never exists as one
// string per cell. Column 0 holds the row number counted from firstNumber, or stays empty when
// firstNumber is 0.
void ParseJournalLines(const QByteArray& bytes, int batchRows, int firstNumber,
                       const std::function<void(std::vector<QString>&&)>& batch);
// The same, reading the file in pieces, so that its bytes are never all in memory at once. A
// missing file gives the one empty entry row. False with the system's reason when the file
// exists but cannot be read; the lines handed over until then are to be discarded. `read`,
// when given, gets the stamp of the bytes read (JournalConflict.h); `seen`, when given, each
// line of the file as it is, without its line end, and whether a line end followed it.
using JournalLineSeen = std::function<void(QByteArrayView line, bool ended)>;
bool ReadJournalLines(const QString& path, int batchRows, int firstNumber,
                      const std::function<void(std::vector<QString>&&)>& batch, QString* error,
                      JournalStamp* read = nullptr, const JournalLineSeen& seen = {});
// The file's bytes for journal rows (cells 1..31 of each).
QByteArray FormatJournal(const std::vector<QStringList>& rows);
// The same for `count` rows whose cells 1..31 `cell` gives (row from 0), encoded straight from
// the cells with no copy of the text in between.
using JournalCellSource = std::function<QStringView(int row, int col)>;
QByteArray FormatJournalCells(int count, const JournalCellSource& cell);

// Reads the whole file; a missing file gives one empty entry row. False with the system's
// reason when the file exists but cannot be read.
bool ReadJournalFile(const QString& path, std::vector<QStringList>* rows, QString* error);
// The whole file's bytes; none for a missing file. False with the system's reason when the file
// exists but cannot be read.
bool ReadJournalBytes(const QString& path, QByteArray* bytes, QString* error);
// Writes a new file beside the old one and puts it in its place only when it is complete, so
// a failed save leaves the old file as it was.
bool WriteJournalFile(const QString& path, const std::vector<QStringList>& rows, QString* error);
// `written`, when given, gets the stamp of the bytes written.
bool WriteJournalCells(const QString& path, int count, const JournalCellSource& cell, QString* error,
                       JournalStamp* written = nullptr);

// The text as the journal file can hold it: each character that code page 1251 lacks becomes
// '?'.
QString JournalStorableText(const QString& text);

// The name New gives a journal: the folder part of the current name (none for a bare name),
// then "Новый", the first number from 1 for which exists() says no file is there, and ".txt".
QString NewJournalName(const QString& currentName, const std::function<bool(const QString&)>& exists);

}  // namespace tarvo
