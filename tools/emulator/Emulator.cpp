// The emulator's line: the pseudo-terminal, the thread that serves it, stop, hang-up and
// reconnection, and the log.

#include "Emulator.h"

#include "DeviceFrame.h"
#include "MemoryMap.h"
#include "PseudoTerminal.h"

#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace emu {

namespace {

using devlink::kImageSize;

}  // namespace

// One unit with blank memory (all 0xFF) and a running clock exists from the outset, so there is
// something to set a clock on before start, which then replaces the units but takes over that
// clock.
Emulator::Emulator(Options options) : options_(std::move(options))
{
    Unit first;
    first.number = options_.deviceNumber;
    first.memory = QByteArray(kImageSize, char(0xFF));
    first.clockBase = QDateTime::currentDateTime();
    first.clockSetAt = Clock::now();
    units_.push_back(first);
    tarvoRecord_ = makeTarvoRecord(0, options_.calibration, false);
}

Emulator::~Emulator()
{
    // The thread polls the read end of the pipe and stop writes to the other, so both are closed
    // only after the join.
    stop();
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
    if (wakeWrite_ >= 0)
        ::close(wakeWrite_);
}

bool Emulator::start()
{
    // A thread that ended by itself, after a hang-up for instance, is still joinable; start is
    // refused until stop has joined it.
    if (running_.load() || thread_.joinable()) {
        error_ = QStringLiteral("эмулятор уже запущен");
        return false;
    }
    std::vector<Analyser> analysers{{options_.deviceNumber, options_.typeByte, options_.memoryFile}};
    analysers.insert(analysers.end(), options_.moreAnalysers.begin(), options_.moreAnalysers.end());
    std::vector<Unit> units;
    // The units are gathered in a local list, so a memory file that fails to load leaves units_ as
    // it was and no line is opened.
    for (const Analyser& a : analysers) {
        QByteArray image;
        int type = a.typeByte;
        if (!a.memoryFile.isEmpty()) {
            QString why, note;
            if (!loadMemoryImage(a.memoryFile, &image, &why, &note)) {
                error_ = why;
                return false;
            }
            // A negative type means none was given: the image's own type byte is taken if it is a
            // known one, otherwise 11 below. A type given in the options wins over the image.
            if (type < 0 && isKnownType(std::uint8_t(image[devlink::kTypeByteAddress])))
                type = std::uint8_t(image[devlink::kTypeByteAddress]);
            if (!note.isEmpty()) {
                std::lock_guard lk(mutex_);
                logLine(QStringLiteral("память прибора %1: %2").arg(a.deviceNumber).arg(note));
            }
        }
        if (type < 0)
            type = 11;
        if (image.isEmpty())
            image = generateMemoryImage(std::uint8_t(type));
        Unit u;
        u.number = a.deviceNumber;
        u.type = std::uint8_t(type);
        u.memory = image;
        {
            std::lock_guard lk(mutex_);
            // Keeps a clock set before the start.
            const Unit* old = unitFor(a.deviceNumber);
            u.clockBase = old ? old->clockBase : QDateTime::currentDateTime();
            u.clockSetAt = old ? old->clockSetAt : Clock::now();
        }
        units.push_back(u);
    }

    if (!openLine()) {
        pty_.reset();
        return false;
    }
    // The pipe is made once and kept over later stops and starts. It is non-blocking so that the
    // draining loop in run ends when the pipe is empty.
    if (wakeRead_ < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            pty_.reset();
            return false;
        }
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    {
        std::lock_guard lk(mutex_);
        units_ = units;
        const auto now = Clock::now();
        nextMeasurement_ = now + std::chrono::seconds(options_.measurementIntervalSec);
        if (options_.personality == Personality::Tarvo2 && options_.measurementAtStart)
            newMeasurement();
    }
    launch();
    return true;
}

// The flag is set before the byte is written, so the woken thread sees it at once and need not sit
// out its poll of up to a second. The lock is released before the join, because the thread takes
// the same mutex on its way.
void Emulator::stop()
{
    {
        std::lock_guard lk(mutex_);
        stopRequested_ = true;
    }
    changed_.notify_all();
    if (wakeWrite_ >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &b, 1);
    }
    if (thread_.joinable())
        thread_.join();
    running_ = false;
}

QString Emulator::errorString() const
{
    std::lock_guard lk(mutex_);
    return error_;
}

QString Emulator::portPath() const
{
    if (!pty_)
        return {};
    return options_.linkPath.isEmpty() ? pty_->slavePath() : options_.linkPath;
}

QString Emulator::slavePath() const
{
    return pty_ ? pty_->slavePath() : QString();
}

QStringList Emulator::log() const
{
    std::lock_guard lk(mutex_);
    return log_;
}

void Emulator::clearLog()
{
    std::lock_guard lk(mutex_);
    log_.clear();
}

bool Emulator::waitForHangUp(std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(mutex_);
    // The condition is tested before waiting, so a hang-up that came earlier returns true at once;
    // false means the time ran out. launch clears the flag for the next line.
    return changed_.wait_for(lk, timeout, [&] { return hungUp_.load(); });
}

bool Emulator::openLine()
{
    try {
        pty_ = std::make_unique<PseudoTerminal>();
    } catch (const std::exception& e) {
        error_ = QStringLiteral("не удалось создать псевдотерминал: %1").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    if (!options_.linkPath.isEmpty()) {
        QString why;
        if (!pty_->publish(options_.linkPath, &why)) {
            error_ = QStringLiteral("не удалось создать ссылку %1: %2").arg(options_.linkPath, why);
            return false;
        }
    }
    return true;
}

void Emulator::launch()
{
    rx_.clear();
    rxTimes_.clear();
    dropped_.clear();
    unheardBytes_.clear();
    outgoing_.clear();
    sending_.clear();
    stopRequested_ = false;
    hungUp_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

// Opens a new line but leaves units_ alone, so memory and clocks carry on as they were, unlike
// after start.
bool Emulator::reconnect()
{
    // A line still up is replaced as a re-plugged adapter replaces it.
    if (thread_.joinable()) {
        stop();
        pty_.reset();
    }
    if (!openLine())
        return false;
    {
        std::lock_guard lk(mutex_);
        hangUpSpent_ = true;
        logLine(QStringLiteral("линия восстановлена"));
    }
    launch();
    return true;
}

// The callers here hold mutex_, so logSink runs under it too, and a sink that calls log would lock
// it again. At the limit the oldest tenth goes in one cut, so that not every new line shifts the
// whole list.
void Emulator::logLine(const QString& line)
{
    const QString text = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + line;
    if (log_.size() >= kLogLimit)
        log_.erase(log_.begin(), log_.begin() + kLogLimit / 10);
    log_.append(text);
    if (options_.logSink)
        options_.logSink(text);
}

Emulator::Clock::duration Emulator::nextWait(Clock::time_point now)
{
    Clock::time_point until = now + std::chrono::seconds(1);
    if (!rx_.isEmpty())
        until = std::min(until, lastByteAt_ + kFrameGap + std::chrono::milliseconds(1));
    if (options_.personality == Personality::Tarvo2) {
        std::lock_guard lk(mutex_);
        if (options_.measurementIntervalSec > 0)
            until = std::min(until, nextMeasurement_ + std::chrono::milliseconds(1));
        if (measurementAfterResult_)
            until = std::min(until, *measurementAfterResult_);
    }
    // On a timed wire the last stretch before a character is spun (serveOutgoing).
    if (!outgoing_.empty())
        until = std::min(until, outgoing_.begin()->first - spinAhead());
    return std::max(Clock::duration::zero(), until - now);
}

void Emulator::run()
{
#ifdef __linux__
    // A timed wire wakes this thread for every character; the default timer slack of 50 us
    // would make each reply that much later than the line allows.
    if (options_.wireTiming)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    // One loop both reads the requests and sends the replies: a request that comes while a
    // reply is going out is taken when it comes, as the analyser's receiver hears it.
    std::vector<pollfd> fds(2);
    char buf[4096];
    while (!stopRequested_.load() && pty_->isOpen()) {
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(nextWait(Clock::now()));
        const timespec timeout{time_t(wait.count() / 1'000'000'000), long(wait.count() % 1'000'000'000)};
        fds[0] = {pty_->masterFd(), POLLIN, 0};
        fds[1] = {wakeRead_, POLLIN, 0};
        const int r = ::ppoll(fds.data(), nfds_t(fds.size()), &timeout, nullptr);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && (fds[1].revents & POLLIN)) {
            while (::read(wakeRead_, buf, sizeof buf) > 0) {
            }
        }
        if (stopRequested_.load())
            break;
        if (r > 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(pty_->masterFd(), buf, sizeof buf);
            if (n > 0 && !handleInput(QByteArray(buf, int(n)), Clock::now()))
                break;
        } else if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // Nobody holds the slave open for a moment: do not spin on it, nor miss a byte due.
            auto pause = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(10));
            if (!outgoing_.empty())
                pause = std::min(pause, std::max(Clock::duration::zero(), outgoing_.begin()->first - Clock::now()));
            std::this_thread::sleep_for(pause);
        }
        if (!pty_->isOpen())
            break;
        serveOutgoing();
        const auto now = Clock::now();
        if (!rx_.isEmpty() && now - lastByteAt_ >= kFrameGap) {
            flushDropped();
            std::lock_guard lk(mutex_);
            discarded_ += std::uint64_t(rx_.size());
            logLine(QStringLiteral("неполный кадр отброшен после паузы: %1").arg(devlink::toHex(rx_)));
            rx_.clear();
            rxTimes_.clear();
        }
        if (options_.personality == Personality::Tarvo2) {
            std::lock_guard lk(mutex_);
            measureIfDue(now);
        }
        if (options_.personality == Personality::Tarvo2 && options_.measurementIntervalSec > 0) {
            std::lock_guard lk(mutex_);
            if (now >= nextMeasurement_) {
                newMeasurement();
                nextMeasurement_ = now + std::chrono::seconds(options_.measurementIntervalSec);
            }
        }
    }
    running_ = false;
    changed_.notify_all();
}

// The line is taken down and its link withdrawn before hungUp_ is set, so whoever waitForHangUp
// wakes finds them already gone. The thread is not joined here; stop or reconnect does that.
void Emulator::doHangUp()
{
    pty_->hangUp();
    pty_->unpublish();
    {
        std::lock_guard lk(mutex_);
        hungUp_ = true;
        // The thread ends right after this; say so before anyone is woken.
        running_ = false;
        ++handled_;
    }
    changed_.notify_all();
}

}  // namespace emu
