// The serial line on Linux (and other POSIX systems): QSerialPort opens and configures the
// port, reads and writes go straight to its descriptor.
#include "SerialLine.h"
#include "SystemReason.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif

namespace devlink {

SerialLine::SerialLine() = default;

SerialLine::~SerialLine()
{
    close();
}

bool SerialLine::isOpen() const
{
    return port_ && port_->isOpen();
}

// A published link (such as the emulator's) is opened under the device it points to, so the
// lock file and the exclusive mode guard the device itself, whatever name it was reached by.
static QString deviceLocation(const QString& name)
{
    if (name.startsWith(u'/')) {
        const QFileInfo fi(name);
        if (fi.isSymLink()) {
            const QString target = fi.canonicalFilePath();
            if (!target.isEmpty())
                return target;
        }
    }
    return name;
}

bool SerialLine::open(QString* errorText)
{
    close();
    auto port = std::make_unique<QSerialPort>();
    const QString location = deviceLocation(name_);
    port->setPortName(location);
    // Applied before opening: a pseudo-terminal cannot keep parity, and QSerialPort applies
    // these settings as part of the open.
    port->setBaudRate(QSerialPort::Baud9600);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::OddParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setReadBufferSize(0);

    if (!port->open(QIODevice::ReadWrite)) {
        if (errorText) {
            // Qt's own text follows the loaded translation; the kinds the user's reason depends
            // on are given in the C library's English words, which the wording rule reads.
            *errorText = port->errorString();
            if (port->error() == QSerialPort::DeviceNotFoundError)
                *errorText = ardvik::englishErrnoText(ENOENT);
            if (port->error() == QSerialPort::PermissionError)
                *errorText = ardvik::englishErrnoText(EACCES);
#ifdef Q_OS_UNIX
            // The lock of another program is reported as a permission error; a device this user
            // may read and write is then busy, not forbidden.
            if (port->error() == QSerialPort::PermissionError
                && ::access(QFile::encodeName(location.startsWith(u'/') ? location : QStringLiteral("/dev/") + location)
                                .constData(),
                            R_OK | W_OK)
                    == 0)
                *errorText = ardvik::englishErrnoText(EBUSY);
#endif
        }
        return false;
    }
    port->clearError();

#ifdef Q_OS_UNIX
    const int fd = int(port->handle());
    // The exclusive-mode ioctl does not stop a privileged process; an advisory lock on the open
    // device does, between all programs of ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const QString reason = ardvik::englishErrnoText(errno == EWOULDBLOCK ? EBUSY : errno);
        port->close();
        if (errorText)
            *errorText = reason;
        return false;
    }
#endif
#ifdef Q_OS_LINUX
    // USB adapters buffer input for up to 16 ms by default; one-byte exchanges need it at once.
    // It is a setting of the device, seen by every program, so close() gives it back.
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
        ss.flags |= ASYNC_LOW_LATENCY;
        lowLatencySet_ = ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
    }
#endif
#ifdef Q_OS_UNIX
    // The odd parity is there to catch bit errors: a character with a parity or framing error
    // is dropped instead of delivered as good, so the exchange sees a short reply and is
    // repeated. (QSerialPort leaves input checking off.) Nothing changes on the wire.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        tio.c_iflag |= INPCK | IGNPAR;
        tio.c_iflag &= ~tcflag_t(PARMRK);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
#endif
    // DTR and RTS held inactive; a pseudo-terminal has no modem lines, which is not an error.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
    port->clearError();

    // Whatever the driver held from before this open is not ours.
    port->clear(QSerialPort::AllDirections);
    port->clearError();
    port_ = std::move(port);
    return true;
}

void SerialLine::close()
{
    held_.clear();
    if (!port_)
        return;
    if (port_->isOpen()) {
        restoreLatency();
        port_->close();
    }
    port_.reset();
}

void SerialLine::restoreLatency()
{
#ifdef Q_OS_LINUX
    if (!lowLatencySet_)
        return;
    lowLatencySet_ = false;
    const int fd = int(port_->handle());
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && (ss.flags & ASYNC_LOW_LATENCY)) {
        ss.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &ss);
    }
#endif
}

void SerialLine::clearBuffers()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    held_.clear();
    // On the descriptor, so that a refusal is told by its own error number; then what an event
    // loop of this thread let QSerialPort take from the driver.
    if (::tcflush(int(port_->handle()), TCIOFLUSH) != 0) {
        const int code = errno;
        throw SerialError(SerialError::Step::Clear, code);
    }
    if (port_->bytesAvailable() > 0)
        port_->read(port_->bytesAvailable());
    port_->clearError();
}

std::int64_t SerialLine::write(const void* data, std::int64_t count)
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    if (count <= 0)
        return 0;
    // Straight to the driver: QSerialPort's buffered write costs an extra wake-up on every
    // request, which a transfer of one-byte exchanges pays 34,816 times.
    return writeDirect(data, count);
}

#ifdef Q_OS_UNIX
std::int64_t SerialLine::writeDirect(const void* data, std::int64_t count)
{
    const int fd = int(port_->handle());
    const char* p = static_cast<const char*>(data);
    std::int64_t sent = 0;
    QDeadlineTimer deadline(qint64(timeouts_.writeTotalConstant) + qint64(timeouts_.writeTotalMultiplier) * count);
    while (sent < count) {
        const ssize_t n = ::write(fd, p + sent, size_t(count - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        // The error number is taken at once: any later call may overwrite it.
        const int code = n < 0 ? errno : 0;
        if (code == EINTR)
            continue;
        if (n < 0 && code != EAGAIN && code != EWOULDBLOCK)
            throw SerialError(SerialError::Step::Write, code);
        if (deadline.hasExpired())
            break;
        pollfd pfd{fd, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        if (r < 0) {
            const int pollCode = errno;
            if (pollCode == EINTR)
                continue;
            throw SerialError(SerialError::Step::Write, pollCode);
        }
        if (r > 0 && !(pfd.revents & POLLOUT)) {
            if (pfd.revents & POLLNVAL)
                throw SerialError(SerialError::Step::Write, EBADF);
            if (pfd.revents & POLLHUP)
                throw SerialError(SerialError::Step::Write, SerialError::kHangUp);
            if (pfd.revents & POLLERR)
                throw SerialError(SerialError::Step::Write, EIO);
        }
    }
    return sent;
}

std::int64_t SerialLine::takeHeld(char* out, std::int64_t count)
{
    // Ours came first; what QSerialPort took from the driver in an event loop of this thread
    // since came after them.
    std::int64_t got = std::min<std::int64_t>(held_.size(), count);
    if (got > 0) {
        std::memcpy(out, held_.constData(), size_t(got));
        held_.remove(0, qsizetype(got));
    }
    if (got < count && port_->bytesAvailable() > 0) {
        const qint64 n = port_->read(out + got, count - got);
        if (n > 0)
            got += n;
    }
    return got;
}

std::int64_t SerialLine::readDirect(char* out, std::int64_t count)
{
    const int fd = int(port_->handle());
    std::int64_t got = 0;
    QDeadlineTimer deadline(qint64(timeouts_.readTotalConstant) + qint64(timeouts_.readTotalMultiplier) * count);
    for (;;) {
        got += takeHeld(out + got, count - got);
        if (got >= count)
            return got;
        // Once the time is out, one last look without waiting.
        const int waitMs = deadline.hasExpired() ? 0 : int(std::max<qint64>(1, deadline.remainingTime()));
        pollfd pfd{fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, waitMs);
        if (r < 0) {
            const int code = errno;
            if (code == EINTR)
                continue;
            throw SerialError(SerialError::Step::Read, code);
        }
        if (r == 0)
            return got;
        if (pfd.revents & POLLNVAL)
            throw SerialError(SerialError::Step::Read, EBADF);
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            held_.append(chunk, qsizetype(n));
            continue;
        }
        const int code = n < 0 ? errno : 0;
        if (n < 0 && code != EAGAIN && code != EWOULDBLOCK && code != EINTR)
            throw SerialError(SerialError::Step::Read, code);
        // Nothing to read, and the driver says the line is gone: a hang-up has no error number.
        if (pfd.revents & (POLLHUP | POLLERR))
            throw SerialError(SerialError::Step::Read, SerialError::kHangUp);
        // Ready without a byte: another program reading the same port took it, or the driver
        // woke us early. Not a failure of the port; the byte is just not here yet. The pause
        // keeps a driver that keeps saying so from making this a busy loop.
        if (code != EINTR)
            QThread::usleep(200);
    }
}
#endif

std::int64_t SerialLine::read(void* buffer, std::int64_t count)
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    if (count <= 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    // Straight from the driver: QSerialPort takes the error number of a failed read whenever
    // it looks, so a hang-up would be told by whatever call failed before (an ioctl the
    // pseudo-terminal refused at open), and a read that found nothing counts as an error.
    return readDirect(out, count);
}

std::int64_t SerialLine::pending()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    std::int64_t n = port_->bytesAvailable() + held_.size();
    int queued = 0;
    if (::ioctl(int(port_->handle()), FIONREAD, &queued) == 0 && queued > 0)
        n += queued;
    return n;
}

std::int64_t SerialLine::pendingFromLastRead()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    return port_->bytesAvailable() + held_.size();
}

std::int64_t SerialLine::pendingWithin(std::chrono::microseconds wait)
{
    const std::int64_t now = pending();
    if (now > 0 || wait <= std::chrono::microseconds::zero())
        return now;
    // Straight on the descriptor: QSerialPort's wait takes whole milliseconds. pending() counts
    // both what the driver holds and what QSerialPort has buffered, so nothing is missed.
    // A signal cuts the wait short; a quiet answer must have waited the whole time.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::microseconds::zero())
            break;
        pollfd pfd{int(port_->handle()), POLLIN, 0};
        const timespec ts{time_t(left.count() / 1000000), long(left.count() % 1000000) * 1000};
        const int r = ::ppoll(&pfd, 1, &ts, nullptr);
        if (r >= 0)
            break;
        const int code = errno;
        if (code != EINTR)
            throw SerialError(SerialError::Step::Read, code);
    }
    return pending();
}

bool SerialLine::dropsBadCharacters() const
{
    termios tio{};
    if (!isOpen() || ::tcgetattr(int(port_->handle()), &tio) != 0)
        return false;
    return (tio.c_iflag & INPCK) && (tio.c_iflag & IGNPAR) && !(tio.c_iflag & PARMRK);
}

}  // namespace devlink
