/*
 * Keeps results and messages on separate streams and gathers failures for the JSON result. step()
 * restarts the timer and sets the text that progress() redraws in place on a terminal; step,
 * error, line and result first call endLive(), so that their output does not land on that row.
 * error() adds to failures_, which result() prints, and finish() goes through result() for a run
 * that gave none.
 */
#include "Reporter.h"

#include "Interrupt.h"
#include "TransferPace.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#endif

namespace cli {

QByteArray ConsoleBytes(const QString& text)
{
#ifdef Q_OS_WIN
    return text.toUtf8();
#else
    return text.toLocal8Bit();
#endif
}

void UseUtf8Console()
{
#ifdef Q_OS_WIN
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // Static so that the exit handler, which captures nothing, can reach it; zero also means that
    // the code page was not yet saved.
    static UINT before = 0;
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)
        || ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode);
    if (!console || before != 0)
        return;
    before = ::GetConsoleOutputCP();
    if (before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(before); });
#endif
}

double SecondsLeft(double fraction, double elapsed)
{
    return eep::timeLeft(fraction, 1.0, elapsed);
}

QString DurationText(double seconds)
{
    // Rounded before it is split, so 59.6 gives "1 мин 00 с" and not "60 с"; negative input counts
    // as zero.
    const int s = int(std::lround(std::max(0.0, seconds)));
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    return QStringLiteral("%1 мин %2 с").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

Reporter::Reporter(bool json, bool liveProgress, std::FILE* out, std::FILE* err)
    : json_(json), live_(liveProgress), out_(out), err_(err)
{
}

void Reporter::write(std::FILE* f, const QString& text)
{
    std::fputs(ConsoleBytes(text).constData(), f);
    // The progress text has no line end, so without the flush it could stay in the buffer.
    std::fflush(f);
}

void Reporter::endLive()
{
    if (liveShown_) {
        write(err_, QStringLiteral("\n"));
        liveShown_ = false;
    }
}

void Reporter::step(const QString& text)
{
    endLive();
    step_ = text;
    // Must run before progress(0.0), which reads the elapsed time.
    timer_.start();
    if (live_)
        progress(0.0);
    else
        write(err_, text + QLatin1Char('\n'));
}

void Reporter::progress(double fraction)
{
    if (!live_)
        return;
    const double left = SecondsLeft(fraction, double(timer_.elapsed()) / 1000.0);
    // Rounded down, so 0.999 shows 99 % and 100 % appears only at the end. The \r returns to the
    // start of the row, and the erase sequence written last removes what is left of a longer text.
    QString text = QStringLiteral("\r%1: %2 %").arg(step_).arg(int(std::floor(fraction * 100.0)), 3);
    if (left >= 0.0)
        text += QStringLiteral(", осталось %1").arg(DurationText(left));
    write(err_, text + QStringLiteral("\x1b[K"));
    liveShown_ = true;
}

void Reporter::error(const QString& text, int device)
{
    QJsonObject failure;
    failure["device"] = device >= 0 ? QJsonValue(device) : QJsonValue(QJsonValue::Null);
    failure["error"] = text;
    failures_.append(failure);
    lastError_ = text;
    endLive();
    write(err_, QStringLiteral("ardvik-cli: %1\n").arg(text));
}

void Reporter::line(const QString& text)
{
    endLive();
    if (!json_)
        write(out_, text + QLatin1Char('\n'));
}

void Reporter::result(const QJsonObject& object, int exitStatus)
{
    endLive();
    if (!json_ || resultShown_)
        return;
    // The first result wins, which makes a later finish() print nothing.
    resultShown_ = true;
    QJsonObject o = object;
    // Set after the copy, so these keys replace any of the same name in the caller's object.
    o["failed"] = failures_;
    o["interrupted"] = Interrupted();
    o["exit"] = exitStatus;
    write(out_, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented)));
}

void Reporter::finish(int exitStatus)
{
    result(QJsonObject(), exitStatus);
}

}  // namespace cli
