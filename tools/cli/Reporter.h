#pragma once
// What ardvik-cli says: results on standard output (text or JSON), messages and the course of
// the work on standard error (a live percentage with time left on a terminal, otherwise one
// quiet line per step).

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QByteArray>
#include <QString>

#include <cstdio>

namespace cli {

// The bytes of a text for standard output or error: in the session's encoding on POSIX; in
// UTF-8 on Windows, whether the stream is a console (UseUtf8Console switches it to UTF-8) or a
// pipe or file (what scripts, PowerShell 7 and the tests read; the ANSI code page could not
// hold every text, and the OEM one differs from it).
QByteArray ConsoleBytes(const QString& text);
// On Windows, a console behind standard output or error shows this program's UTF-8 (its code
// page is set back as it was at exit), and both streams write their line ends as they are (\n,
// no \r added): the text, the CSV and the JSON are the same bytes as on POSIX. Nothing elsewhere.
void UseUtf8Console();

// Exit statuses.
enum ExitCode : int { ExitOk = 0, ExitDevice = 1, ExitUsage = 2, ExitInterrupted = 130 };

// Time left from the part done so far and the time it took; negative when not yet known.
double SecondsLeft(double fraction, double elapsedSeconds);
// "12 с", "1 мин 05 с".
QString DurationText(double seconds);

class Reporter {
public:
    Reporter(bool json, bool liveProgress, std::FILE* out = stdout, std::FILE* err = stderr);

    bool json() const { return json_; }
    // A step begins ("Прибор 5: полный снимок памяти").
    void step(const QString& text);
    // Part done of the current step, 0..1; shown only on a terminal.
    void progress(double fraction);
    // A message about a failure; `device` when it concerns one analyser (-1: the line, a file).
    // Kept for the JSON result's "failed" list.
    void error(const QString& text, int device = -1);
    // The last failure told (empty when none), for the operations log.
    QString lastError() const { return lastError_; }
    // A line of the text result (not in JSON mode).
    void line(const QString& text);
    // The JSON result (only in JSON mode), with the keys every result has added: "failed"
    // ([{device, error}], device null when none), "interrupted" (Ctrl+C) and "exit".
    void result(const QJsonObject& object, int exitStatus);
    // At the end of the run: a JSON run that gave no result yet prints the keys above, so that
    // a script always gets its object.
    void finish(int exitStatus);

private:
    void endLive();
    void write(std::FILE* f, const QString& text);

    bool json_;
    bool live_;
    std::FILE* out_;
    std::FILE* err_;
    QString step_;
    QElapsedTimer timer_;
    bool liveShown_ = false;
    bool resultShown_ = false;
    QJsonArray failures_;
    QString lastError_;
};

}  // namespace cli
