// What the serial line does the same on every system: its errors, the receive loop and the
// exchanges built on it. The port itself is SerialLinePosix.cpp or SerialLineWin32.cpp.
#include "SerialLine.h"
#include "DeviceFrame.h"
#include "LineMessages.h"

#include <algorithm>

namespace devlink {

static const char* stepName(SerialError::Step step)
{
    switch (step) {
    case SerialError::Step::Read: return "read";
    case SerialError::Step::Write: return "write";
    case SerialError::Step::Clear: return "clear";
    case SerialError::Step::NotOpen: return "port not open";
    }
    return "?";
}

SerialError::SerialError(Step step, const QString& reason)
    : std::runtime_error(reason.isEmpty() ? std::string(stepName(step))
                                          : std::string(stepName(step)) + ": " + reason.toStdString()),
      step_(step),
      reason_(reason)
{
}

SerialError::SerialError(Step step, int systemError) : SerialError(step, portSystemReason(systemError))
{
    systemError_ = systemError;
}

void SerialLine::setPortName(const QString& name)
{
    name_ = name;
}


bool SerialLine::clearUntilQuiet(int quietMs, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        clearBuffers();
        if (pendingWithin(quietMs) == 0)
            return true;
    }
    return false;
}

std::int64_t SerialLine::receive(void* buffer, std::int64_t length)
{
    char* out = static_cast<char*>(buffer);
    std::int64_t got = 0;
    while (got < length) {
        const std::int64_t n = read(out + got, length - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

int quietTimeMs(int replyLength)
{
    // One character of 11 bits at 9600 baud is 1.146 ms; then the time a USB serial adapter
    // may hold the last bytes back before it hands them on (its latency timer, 16 ms by
    // default), and a little for the driver. Only a failed exchange waits this long.
    return (replyLength * 11000 + 9599) / 9600 + 20;
}

ExchangeResult singleExchange(SerialLine& line, const QString& portName, const std::vector<QByteArray>& writes,
                              int replyLength, const QByteArray& header, RepeatPolicy policy)
{
    ExchangeResult result;
    line.setPortName(portName);
    if (!line.open(&result.openError)) {
        result.outcome = ExchangeOutcome::OpenFailed;
        return result;
    }
    CloseGuard guard(line);
    return exchangeOnOpenLine(line, writes, replyLength, header, policy);
}

namespace {

// A byte right behind a reply comes within two characters' time of the one before it (and the
// millisecond a USB adapter set to low latency may hold it).
constexpr std::chrono::microseconds kBehindWait{2 * 11'000'000 / 9600 + 1000};
// More than a whole request and a reply behind it is noise, however long it goes on.
constexpr qsizetype kBehindMax = 64;

// The bytes that follow a complete reply without a pause.
QByteArray bytesBehind(SerialLine& line)
{
    QByteArray behind;
    while (behind.size() < kBehindMax) {
        const std::int64_t waiting = line.pendingWithin(kBehindWait);
        if (waiting <= 0)
            break;
        const qsizetype at = behind.size();
        const qsizetype want = qsizetype(std::min<std::int64_t>(waiting, kBehindMax - at));
        behind.resize(at + want);
        const std::int64_t got = line.read(behind.data() + at, want);
        behind.resize(at + qsizetype(std::max<std::int64_t>(got, 0)));
        if (got <= 0)
            break;
    }
    return behind;
}

// The bytes in front of the echo are of the kind the command answers with: the clock's digits
// are nibbles (a byte of another kind is noise that passed the parity check); the type byte and
// the control byte's answer may be any value.
bool bodyOfItsKind(int command, const QByteArray& reply, qsizetype echoLength)
{
    if (command != CmdReadClock)
        return true;
    for (qsizetype i = 0; i + echoLength < reply.size(); ++i)
        if (!isNibbleByte(std::uint8_t(reply[i])))
            return false;
    return true;
}

// Whether the reply was the analyser's, judged by what came behind it. Noise behind a reply
// changes nothing (the next exchange clears it), but two things show that what was taken was
// not the answer: our own request coming back (a converter that echoes what it sends; the set
// clock reply is nothing but the header, which is also how the request begins), and another
// echo of the header (the answer itself follows a stale or repeated one).
bool behindShowsAnotherAnswer(const QByteArray& request, const QByteArray& reply, const QByteArray& behind,
                              const QByteArray& echo)
{
    if (behind.isEmpty())
        return false;
    if (request.startsWith(reply)) {
        const QByteArray rest = request.mid(reply.size());
        const qsizetype n = std::min(rest.size(), behind.size());
        if (n > 0 && behind.left(n) == rest.left(n))
            return true;
    }
    return echo.size() >= 4 && behind.contains(echo);
}

}  // namespace

ExchangeResult exchangeOnOpenLine(SerialLine& line, const std::vector<QByteArray>& writes, int replyLength,
                                  const QByteArray& header, RepeatPolicy policy)
{
    QByteArray request;
    for (const QByteArray& piece : writes)
        request += piece;
    // The frame's command byte follows the 4-byte header.
    const int command = request.size() > 4 ? std::uint8_t(request.at(4)) : -1;
    const QByteArray echo = header.left(4);
    ExchangeResult result;
    for (;;) {
        line.clearBuffers();
        for (const QByteArray& piece : writes)
            line.write(piece);
        result.reply.resize(replyLength);
        const auto got = line.receive(result.reply.data(), replyLength);
        result.reply.resize(qsizetype(got));

        if (result.reply.size() < replyLength)
            result.outcome = ExchangeOutcome::ShortReply;
        else if (echo.size() >= 4 && result.reply.right(4) != echo)
            result.outcome = ExchangeOutcome::WrongEcho;
        else if (!bodyOfItsKind(command, result.reply, echo.size() >= 4 ? 4 : 0))
            result.outcome = ExchangeOutcome::WrongEcho;
        else if (behindShowsAnotherAnswer(request, result.reply, bytesBehind(line), echo))
            result.outcome = ExchangeOutcome::WrongEcho;
        else
            result.outcome = ExchangeOutcome::Ok;

        if (result.outcome == ExchangeOutcome::Ok || result.repeats >= policy.maxRepeats)
            break;
        if (result.reply.isEmpty() && !policy.repeatSilence)
            break;
        ++result.repeats;
        // The rest of a broken reply (or noise) may still be on its way on a slow line: read as
        // the start of the repeat's reply, it would fail the echo again. Wait for a quiet line.
        line.clearUntilQuiet(quietTimeMs(replyLength));
    }
    return result;
}

}  // namespace devlink
