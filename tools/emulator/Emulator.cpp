#include "Emulator.h"

#include "DeviceFrame.h"
#include "Faults.h"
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
constexpr int kLogLimit = 20000;

void appendNibbles(QByteArray& out, std::uint8_t value)
{
    for (std::uint8_t b : devlink::encodeDataByte(value))
        out.append(char(b));
}

bool isNibble(std::uint8_t b)
{
    return (b & 0xF0) == 0x80;
}

// Memory commands carry nibble-coded payloads: any other byte there means a broken frame.
bool hasNibblePayload(std::uint8_t command)
{
    return command == devlink::CmdWriteLow || command == devlink::CmdWriteHigh || command == devlink::CmdReadLow
        || command == devlink::CmdReadHigh;
}

int fromBcd(std::uint8_t b, bool* ok)
{
    if ((b >> 4) > 9 || (b & 0xF) > 9)
        *ok = false;
    return (b >> 4) * 10 + (b & 0xF);
}

std::uint8_t toBcd(int v)
{
    return std::uint8_t((v / 10) * 16 + v % 10);
}

}  // namespace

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
    stop();
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
    if (wakeWrite_ >= 0)
        ::close(wakeWrite_);
}

bool Emulator::start()
{
    if (running_.load() || thread_.joinable()) {
        error_ = QStringLiteral("эмулятор уже запущен");
        return false;
    }
    std::vector<Analyser> analysers{{options_.deviceNumber, options_.typeByte, options_.memoryFile}};
    analysers.insert(analysers.end(), options_.moreAnalysers.begin(), options_.moreAnalysers.end());
    std::vector<Unit> units;
    for (const Analyser& a : analysers) {
        QByteArray image;
        int type = a.typeByte;
        if (!a.memoryFile.isEmpty()) {
            QString why, note;
            if (!loadMemoryImage(a.memoryFile, &image, &why, &note)) {
                error_ = why;
                return false;
            }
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
            pty_.reset();
            return false;
        }
    }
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
    rx_.clear();
    rxTimes_.clear();
    stopRequested_ = false;
    hungUp_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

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

Emulator::Unit* Emulator::unitFor(std::uint16_t device)
{
    for (Unit& u : units_)
        if (u.number == device)
            return &u;
    return nullptr;
}

const Emulator::Unit* Emulator::unitFor(std::uint16_t device) const
{
    for (const Unit& u : units_)
        if (u.number == device)
            return &u;
    return nullptr;
}

std::uint8_t Emulator::typeByte() const
{
    std::lock_guard lk(mutex_);
    return units_.front().type;
}

QByteArray Emulator::memory() const
{
    std::lock_guard lk(mutex_);
    return units_.front().memory;
}

void Emulator::setMemory(const QByteArray& image)
{
    setMemory(options_.deviceNumber, image);
}

std::uint8_t Emulator::memoryByte(int address) const
{
    std::lock_guard lk(mutex_);
    const QByteArray& m = units_.front().memory;
    return address >= 0 && address < kImageSize ? std::uint8_t(m[address]) : 0xFF;
}

void Emulator::setMemoryByte(int address, std::uint8_t value)
{
    std::lock_guard lk(mutex_);
    if (address >= 0 && address < kImageSize)
        units_.front().memory[address] = char(value);
}

QDateTime Emulator::clock() const
{
    return clock(options_.deviceNumber);
}

void Emulator::setClock(const QDateTime& t)
{
    std::lock_guard lk(mutex_);
    units_.front().clockBase = t;
    units_.front().clockSetAt = Clock::now();
}

std::vector<std::uint16_t> Emulator::deviceNumbers() const
{
    std::vector<std::uint16_t> out;
    out.push_back(options_.deviceNumber);
    for (const Analyser& a : options_.moreAnalysers)
        out.push_back(a.deviceNumber);
    return out;
}

std::uint8_t Emulator::typeByte(std::uint16_t device) const
{
    std::lock_guard lk(mutex_);
    const Unit* u = unitFor(device);
    return u ? u->type : 0;
}

QByteArray Emulator::memory(std::uint16_t device) const
{
    std::lock_guard lk(mutex_);
    const Unit* u = unitFor(device);
    return u ? u->memory : QByteArray();
}

void Emulator::setMemory(std::uint16_t device, const QByteArray& image)
{
    std::lock_guard lk(mutex_);
    Unit* u = unitFor(device);
    if (!u)
        return;
    u->memory = image.left(kImageSize);
    if (u->memory.size() < kImageSize)
        u->memory.append(QByteArray(kImageSize - u->memory.size(), char(0xFF)));
}

QDateTime Emulator::clock(std::uint16_t device) const
{
    std::lock_guard lk(mutex_);
    const Unit* u = unitFor(device);
    if (!u)
        return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - u->clockSetAt);
    return u->clockBase.addMSecs(ms.count());
}

std::vector<FrameRecord> Emulator::frames() const
{
    std::lock_guard lk(mutex_);
    return frameRecords_;
}

void Emulator::clearFrames()
{
    std::lock_guard lk(mutex_);
    frameRecords_.clear();
}

std::uint64_t Emulator::framesReceived() const
{
    std::lock_guard lk(mutex_);
    return frames_;
}

std::uint64_t Emulator::commandCount(std::uint8_t command) const
{
    std::lock_guard lk(mutex_);
    return perCommand_[command];
}

std::uint64_t Emulator::framesForOthers() const
{
    std::lock_guard lk(mutex_);
    return framesOthers_;
}

std::uint64_t Emulator::bytesDiscarded() const
{
    std::lock_guard lk(mutex_);
    return discarded_;
}

bool Emulator::waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, timeout, [&] { return handled_ >= count || hungUp_.load(); }) && handled_ >= count;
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
    return changed_.wait_for(lk, timeout, [&] { return hungUp_.load(); });
}

void Emulator::triggerMeasurement()
{
    std::lock_guard lk(mutex_);
    newMeasurement();
}

QByteArray Emulator::tarvoRecord() const
{
    std::lock_guard lk(mutex_);
    return tarvoRecord_;
}

void Emulator::setTarvoRecord(const QByteArray& record)
{
    std::lock_guard lk(mutex_);
    tarvoRecord_ = record.left(kTarvoRecordSize);
    if (tarvoRecord_.size() < kTarvoRecordSize)
        tarvoRecord_.append(QByteArray(kTarvoRecordSize - tarvoRecord_.size(), '\0'));
}

std::uint16_t Emulator::resultFlags() const
{
    std::lock_guard lk(mutex_);
    return std::uint16_t(std::uint8_t(tarvoRecord_[4]) | (std::uint8_t(tarvoRecord_[5]) << 8));
}

std::vector<std::uint32_t> Emulator::acknowledgedMeasurements() const
{
    std::lock_guard lk(mutex_);
    return acknowledged_;
}

bool Emulator::reconnect()
{
    // A line still up is replaced as a re-plugged adapter replaces it.
    if (thread_.joinable()) {
        stop();
        pty_.reset();
    }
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
    {
        std::lock_guard lk(mutex_);
        hangUpSpent_ = true;
        logLine(QStringLiteral("линия восстановлена"));
    }
    rx_.clear();
    rxTimes_.clear();
    stopRequested_ = false;
    hungUp_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

std::uint32_t Emulator::measurementCount() const
{
    std::lock_guard lk(mutex_);
    return measurements_;
}

void Emulator::newMeasurement()
{
    ++measurements_;
    tarvoRecord_ = makeTarvoRecord(measurements_, options_.calibration, true);
    logLine(QStringLiteral("новое измерение %1 (ждёт подтверждения командой 9)").arg(measurements_));
}

void Emulator::logLine(const QString& line)
{
    const QString text = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + line;
    if (log_.size() >= kLogLimit)
        log_.erase(log_.begin(), log_.begin() + kLogLimit / 10);
    log_.append(text);
    if (options_.logSink)
        options_.logSink(text);
}

bool Emulator::sleepUntil(Clock::time_point t)
{
    // On a timed wire the last stretch before a character is spun: a sleeping thread wakes
    // tens of microseconds late, and that on every character of every reply.
    const auto spin = options_.wireTiming ? std::chrono::microseconds(300) : std::chrono::microseconds(0);
    {
        std::unique_lock lk(mutex_);
        if (changed_.wait_until(lk, t - spin, [&] { return stopRequested_.load(); }))
            return false;
    }
    while (Clock::now() < t)
        if (stopRequested_.load())
            return false;
    return true;
}

void Emulator::run()
{
#ifdef __linux__
    // A timed wire wakes this thread for every character; the default timer slack of 50 us
    // would make each reply that much later than the line allows.
    if (options_.wireTiming)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::vector<pollfd> fds(2);
    char buf[4096];
    while (!stopRequested_.load() && pty_->isOpen()) {
        auto now = Clock::now();
        auto wait = std::chrono::milliseconds(1000);
        if (!rx_.isEmpty())
            wait = std::min(wait,
                            std::chrono::duration_cast<std::chrono::milliseconds>(lastByteAt_ + kFrameGap - now)
                                + std::chrono::milliseconds(1));
        if (options_.personality == Personality::Tarvo2 && options_.measurementIntervalSec > 0) {
            std::lock_guard lk(mutex_);
            wait = std::min(wait,
                            std::chrono::duration_cast<std::chrono::milliseconds>(nextMeasurement_ - now)
                                + std::chrono::milliseconds(1));
        }
        if (wait.count() < 0)
            wait = std::chrono::milliseconds(0);
        fds[0] = {pty_->masterFd(), POLLIN, 0};
        fds[1] = {wakeRead_, POLLIN, 0};
        const int r = ::poll(fds.data(), nfds_t(fds.size()), int(wait.count()));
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
            if (n > 0)
                handleInput(QByteArray(buf, int(n)), Clock::now());
        } else if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // Nobody holds the slave open for a moment: do not spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!pty_->isOpen())
            break;
        now = Clock::now();
        if (!rx_.isEmpty() && now - lastByteAt_ >= kFrameGap) {
            std::lock_guard lk(mutex_);
            discarded_ += std::uint64_t(rx_.size());
            logLine(QStringLiteral("неполный кадр отброшен после паузы: %1").arg(devlink::toHex(rx_)));
            rx_.clear();
            rxTimes_.clear();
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

void Emulator::handleInput(const QByteArray& chunk, Clock::time_point arrival)
{
    for (char c : chunk) {
        rx_.append(c);
        if (options_.wireTiming) {
            rxWire_ = std::max(rxWire_, arrival) + charTimeAt(options_.wireBaud);
            rxTimes_.push_back(rxWire_);
        } else {
            rxTimes_.push_back(arrival);
        }
    }
    lastByteAt_ = arrival;
    parseFrames();
}

void Emulator::parseFrames()
{
    QByteArray dropped;
    auto drop = [&] {
        dropped.append(rx_[0]);
        rx_.remove(0, 1);
        rxTimes_.erase(rxTimes_.begin());
    };
    auto flushDropped = [&] {
        if (dropped.isEmpty())
            return;
        std::lock_guard lk(mutex_);
        discarded_ += std::uint64_t(dropped.size());
        logLine(QStringLiteral("пропущены байты вне кадра: %1").arg(devlink::toHex(dropped)));
        dropped.clear();
    };
    while (!rx_.isEmpty() && pty_->isOpen() && !stopRequested_.load()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(rx_.constData());
        const int size = int(rx_.size());
        if (!devlink::isHeaderByte0(p[0])) {
            drop();
            continue;
        }
        bool broken = false;
        for (int k = 1; k < 4 && k < size; ++k)
            if (!devlink::isHeaderByteN(p[k]))
                broken = true;
        if (broken) {
            drop();
            continue;
        }
        if (size < 5)
            break;
        const std::uint8_t command = p[4];
        const int payload = devlink::requestPayloadLength(command);
        if (payload < 0) {
            drop();
            continue;
        }
        if (hasNibblePayload(command)) {
            for (int k = 5; k < 5 + payload && k < size; ++k)
                if (!isNibble(p[k]))
                    broken = true;
            if (broken) {
                drop();
                continue;
            }
        }
        if (size < 5 + payload)
            break;
        flushDropped();
        const QByteArray frame = rx_.left(5 + payload);
        const Clock::time_point complete = rxTimes_[std::size_t(4 + payload)];
        rx_.remove(0, 5 + payload);
        rxTimes_.erase(rxTimes_.begin(), rxTimes_.begin() + 5 + payload);

        std::vector<Planned> plan;
        bool hangUp = false;
        {
            std::lock_guard lk(mutex_);
            hangUp = handleFrame(frame, complete, &plan);
        }
        if (hangUp) {
            doHangUp();
            return;
        }
        sendPlan(plan);
        {
            std::lock_guard lk(mutex_);
            ++handled_;
        }
        changed_.notify_all();
    }
    flushDropped();
}

bool Emulator::handleFrame(const QByteArray& frame, Clock::time_point complete, std::vector<Planned>* plan)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData());
    std::uint16_t device = 0;
    devlink::decodeHeader(p, &device);
    const std::uint8_t command = p[4];
    Unit* unit = unitFor(device);
    if (!unit) {
        ++framesOthers_;
        if (options_.hexLog)
            logLine(QStringLiteral("-> %1  (прибору %2, не нам)").arg(devlink::toHex(frame)).arg(device));
        return false;
    }
    const std::uint64_t number = ++frames_;
    ++perCommand_[command];
    if (frameRecords_.size() >= std::size_t(kLogLimit))
        frameRecords_.erase(frameRecords_.begin(), frameRecords_.begin() + kLogLimit / 10);
    frameRecords_.push_back({number, device, command, frame, {}, {}});
    FrameRecord& record = frameRecords_.back();
    if (options_.hexLog)
        logLine(QStringLiteral("-> %1  (кадр %2, команда %3)").arg(devlink::toHex(frame)).arg(number).arg(command));
    if (options_.hangUpAfter >= 0 && number > std::uint64_t(options_.hangUpAfter) && !hangUpSpent_) {
        hangUpSpent_ = true;
        record.faults << QStringLiteral("обрыв связи (--hang-up-after)");
        logLine(QStringLiteral("кадр %1: обрыв связи, порт закрыт (--hang-up-after %2)")
                    .arg(number)
                    .arg(options_.hangUpAfter));
        return true;
    }
    if (options_.noReply.matches(number)) {
        record.faults << QStringLiteral("без ответа (--no-reply)");
        logLine(QStringLiteral("кадр %1: без ответа (--no-reply)").arg(number));
        return false;
    }
    const QByteArray header = frame.left(4);
    const QByteArray reply = answer(*unit, command, frame.mid(5), header);
    if (reply.isEmpty()) {
        logLine(
            QStringLiteral("кадр %1: команда %2 не выполняется этим прибором, ответа нет").arg(number).arg(command));
        return false;
    }
    if (options_.lostReply.matches(number)) {
        record.faults << QStringLiteral("ответ потерян (--lost-reply)");
        logLine(QStringLiteral("кадр %1: выполнен, ответ потерян (--lost-reply)").arg(number));
        return false;
    }
    const FaultedReply faulted = applyFaults(options_, number, command, reply);
    record.reply = faulted.bytes;
    record.faults = faulted.faults;
    scheduleReply(faulted.bytes, faulted.pieces, complete, plan);
    if (options_.hexLog || !faulted.faults.isEmpty())
        logLine(QStringLiteral("<- %1%2").arg(
            devlink::toHex(faulted.bytes),
            faulted.faults.isEmpty()
                ? QString()
                : QStringLiteral("  [кадр %1: %2]").arg(number).arg(faulted.faults.join(QStringLiteral("; ")))));
    return false;
}

void Emulator::scheduleReply(const QByteArray& reply, int pieces, Clock::time_point complete,
                             std::vector<Planned>* plan)
{
    Clock::time_point start = complete + std::chrono::milliseconds(options_.turnaroundMs);
    if (options_.wireTiming)
        start = std::max(start, lineFreeAt_);
    const int total = int(reply.size());
    const auto gap = std::chrono::milliseconds(options_.splitGapMs);
    int sent = 0;
    Clock::time_point t = start;
    for (int k = 0; k < pieces; ++k) {
        const int end = int((std::int64_t(total) * (k + 1)) / pieces);
        if (k > 0)
            t += gap;
        if (options_.wireTiming) {
            for (int i = sent; i < end; ++i) {
                t += charTimeAt(options_.wireBaud);
                plan->push_back({reply.mid(i, 1), t});
            }
        } else {
            plan->push_back({reply.mid(sent, end - sent), t});
        }
        sent = end;
    }
    if (options_.wireTiming)
        lineFreeAt_ = t;
}

QByteArray Emulator::answer(Unit& unit, std::uint8_t command, const QByteArray& payload, const QByteArray& header)
{
    const auto* pl = reinterpret_cast<const std::uint8_t*>(payload.constData());
    QByteArray reply;
    if (options_.personality == Personality::Ardvik) {
        switch (command) {
        case devlink::CmdReadLow:
        case devlink::CmdReadHigh: {
            int a = devlink::decodeAddress(pl);
            if (command == devlink::CmdReadHigh)
                a += devlink::kLowAreaSize;
            else if (a >= devlink::kLowAreaSize)
                return {};
            if (a >= kImageSize)
                return {};
            appendNibbles(reply, std::uint8_t(unit.memory[a]));
            return reply;
        }
        case devlink::CmdWriteLow:
        case devlink::CmdWriteHigh: {
            int a = devlink::decodeAddress(pl);
            if (command == devlink::CmdWriteHigh)
                a += devlink::kLowAreaSize;
            else if (a >= devlink::kLowAreaSize)
                return {};
            if (a >= kImageSize)
                return {};
            unit.memory[a] = char(devlink::decodeDataByte(pl[4], pl[5]));
            return payload.mid(4, 2);
        }
        case devlink::CmdControl: {
            const std::uint8_t c = pl[0];
            std::uint8_t a;
            if (c >= 0xC0) {  // begin access N: answered N
                a = std::uint8_t(c - 0xC0);
                if (options_.controlFailure == ControlFailure::Begin || options_.controlFailure == ControlFailure::Both)
                    a = std::uint8_t((a + 1) & 0x3F);
            } else {  // end access: answered 0xFF
                a = 0xFF;
                if (options_.controlFailure == ControlFailure::End || options_.controlFailure == ControlFailure::Both)
                    a = 0x00;
            }
            reply.append(char(a));
            return reply + header;
        }
        case devlink::CmdIdentify: reply.append(char(unit.type)); return reply + header;
        case devlink::CmdSetClock: {
            bool ok = true;
            const int sec = fromBcd(pl[0], &ok), min = fromBcd(pl[1], &ok), hour = fromBcd(pl[2], &ok);
            const int day = fromBcd(pl[3], &ok), month = fromBcd(pl[4], &ok), year = fromBcd(pl[6], &ok);
            const QDate d(2000 + year, month, day);
            const QTime t(hour, min, sec);
            if (ok && d.isValid() && t.isValid()) {
                unit.clockBase = QDateTime(d, t);
                unit.clockSetAt = Clock::now();
                logLine(QStringLiteral("часы прибора %1 установлены: %2")
                            .arg(unit.number)
                            .arg(unit.clockBase.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
            } else {
                logLine(QStringLiteral("часы не установлены: неверные цифры %1").arg(devlink::toHex(payload)));
            }
            return header;
        }
        case devlink::CmdReadClock: {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - unit.clockSetAt);
            const QDateTime now = unit.clockBase.addMSecs(ms.count());
            const QDate d = now.date();
            const QTime t = now.time();
            const std::uint8_t bytes[8] = {toBcd(t.second()),
                                           toBcd(t.minute()),
                                           toBcd(t.hour()),
                                           toBcd(d.day()),
                                           toBcd(d.month()),
                                           std::uint8_t(d.dayOfWeek() % 7 + 1),  // 1 = Sunday
                                           toBcd(d.year() % 100),
                                           0};
            for (std::uint8_t b : bytes)
                appendNibbles(reply, b);
            return reply + header;
        }
        default: return {};
        }
    }
    switch (command) {
    case devlink::CmdPollEcho: return header;
    case devlink::CmdPollAck: {
        const std::uint16_t flags = std::uint16_t(std::uint8_t(tarvoRecord_[4]) | (std::uint8_t(tarvoRecord_[5]) << 8));
        if (flags & kResultNew) {
            const std::uint16_t cleared = flags & ~kResultNew;
            tarvoRecord_[4] = char(cleared & 0xFF);
            tarvoRecord_[5] = char(cleared >> 8);
            logLine(QStringLiteral("измерение %1 подтверждено").arg(measurements_));
            acknowledged_.push_back(measurements_);
        }
        return header;
    }
    case devlink::CmdPollResult:
        for (char b : tarvoRecord_)
            appendNibbles(reply, std::uint8_t(b));
        return reply + header;
    case devlink::CmdPollExtra:
        for (char b : command7Data())
            appendNibbles(reply, std::uint8_t(b));
        return reply + header;
    default: return {};
    }
}

QByteArray Emulator::command7Data() const
{
    // Service data of the measuring cell: oscillation periods, temperatures, reference
    // readings; the long form adds two more.
    const int count = options_.longCommand7 ? 11 : 9;
    QByteArray out;
    const double base[11] = {2745.318, 2612.904, 20.05, 19.98, 1.000213, 0.998231, 1523.0, 1187.0, 12.44, 3.302, 0.0};
    for (int i = 0; i < count; ++i) {
        const double v = base[i] * (1.0 + 0.0001 * double((measurements_ * 7 + std::uint32_t(i) * 3) % 11));
        const std::uint32_t w = encodeDeviceFloat(v);
        for (int k = 0; k < 4; ++k)
            out.append(char((w >> (8 * k)) & 0xFF));
    }
    return out;
}

void Emulator::sendPlan(const std::vector<Planned>& plan)
{
    std::size_t i = 0;
    while (i < plan.size()) {
        if (Clock::now() < plan[i].due && !sleepUntil(plan[i].due))
            return;  // stop requested
        // Everything that is due by now goes out in one write.
        QByteArray out;
        const auto now = Clock::now();
        while (i < plan.size() && plan[i].due <= now)
            out += plan[i++].bytes;
        if (!out.isEmpty() && !pty_->writeAll(out))
            return;
    }
}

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
