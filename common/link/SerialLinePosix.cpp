// The serial line on Linux (and other POSIX systems): the device opened, configured, read and
// written on its descriptor.
#include "SerialLine.h"
#include "PortLockFile.h"
#include "SystemReason.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
    return fd_ >= 0;
}

// A published link (such as the emulator's) is opened under the device it points to, so the
// lock and the exclusive mode guard the device itself, whatever name it was reached by. A bare
// name is one in /dev; a path (absolute, or relative as ./ttyX and ../ttyX) is taken as it is.
static QString deviceLocation(const QString& name)
{
    if (name.startsWith(u'/') || name.startsWith(QStringLiteral("./")) || name.startsWith(QStringLiteral("../"))) {
        const QFileInfo fi(name);
        if (fi.isSymLink()) {
            const QString target = fi.canonicalFilePath();
            if (!target.isEmpty())
                return target;
        }
        return name;
    }
    return QStringLiteral("/dev/") + name;
}

// Whether a program of another kind has the port now by its lock file (a terminal program such
// as minicom keeps one and takes no lock on the device).
static bool heldByLockFile(const QString& location)
{
    QFile file(QStringLiteral("/var/lock/") + portLockFileName(location));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const PortLockClaim claim = parsePortLockFile(file.read(256));
    LockProcess process;
    if (claim.pid > 0 && claim.pid <= qint64(std::numeric_limits<pid_t>::max())) {
        process.alive = ::kill(pid_t(claim.pid), 0) == 0 || errno == EPERM;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(claim.pid));
        if (process.alive && comm.open(QIODevice::ReadOnly))
            process.name = QString::fromLocal8Bit(comm.readAll().trimmed());
    }
    return portLockHeld(claim, process);
}

bool SerialLine::open(QString* errorText)
{
    close();
    const QString location = deviceLocation(name_);
    // The reasons are given in the C library's English words, which the wording rule reads.
    auto fail = [errorText](int code, int fd) {
        if (fd >= 0)
            ::close(fd);
        if (errorText)
            *errorText = ardvik::englishErrnoText(code);
        return false;
    };
    // We keep no lock file in the system's lock folder: one left by a program that was killed
    // stays until the computer restarts, and another account can neither remove it (the folder
    // is sticky) nor tell it from a live one once its process number is reused. The lock below
    // dies with its holder. Another program's lock file is honoured while it can be checked.
    const int fd = ::open(QFile::encodeName(location).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno, -1);
    // An advisory lock on the open device keeps our programs off each other, whoever runs them
    // (the exclusive mode below does not stop a privileged process). Taken before the exclusive
    // mode, which is shared by all who have the device open: a refused open must not change it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno, fd);
    if (heldByLockFile(location))
        return fail(EBUSY, fd);
    auto saved = std::make_unique<termios>();
    if (::tcgetattr(fd, saved.get()) != 0)
        return fail(errno, fd);
    // Other programs of an ordinary user (that take no lock) are refused while the port is ours.
    // Not on a pseudo-terminal: there the mode lives as long as the other end, so a holder that
    // was killed would leave it set and the port busy for every other account.
    const bool pseudoTerminal = location.startsWith(QStringLiteral("/dev/pts/"));
    exclusiveSet_ = !pseudoTerminal && ::ioctl(fd, TIOCEXCL) == 0;

    // 9600 baud, 8 data bits, odd parity, 1 stop bit, no flow control, raw. The odd parity is
    // there to catch bit errors: a character with a parity or framing error is dropped instead
    // of delivered as good, so the exchange sees a short reply and is repeated. Nothing changes
    // on the wire.
    termios tio = *saved;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | PARMRK);
    tio.c_iflag |= INPCK | IGNPAR;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    bool applied = ::cfsetispeed(&tio, B9600) == 0 && ::cfsetospeed(&tio, B9600) == 0 && ::tcsetattr(fd, TCSANOW, &tio) == 0;
    int code = errno;
    // A pseudo-terminal cannot keep parity: the C library then reports the settings refused,
    // though all the rest were taken.
    if (!applied && code == EINVAL && pseudoTerminal) {
        termios now{};
        applied = ::tcgetattr(fd, &now) == 0 && ::cfgetispeed(&now) == B9600 && ::cfgetospeed(&now) == B9600
                  && (now.c_iflag & (INPCK | IGNPAR)) == (INPCK | IGNPAR) && !(now.c_lflag & ICANON);
    }
    if (!applied) {
        if (exclusiveSet_)
            ::ioctl(fd, TIOCNXCL);
        exclusiveSet_ = false;
        return fail(code, fd);
    }
    fd_ = fd;
    saved_ = std::move(saved);

#ifdef Q_OS_LINUX
    // USB adapters buffer input for up to 16 ms by default; one-byte exchanges need it at once.
    // It is a setting of the device, seen by every program, so close() gives it back.
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
        ss.flags |= ASYNC_LOW_LATENCY;
        lowLatencySet_ = ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
    }
#endif
    // DTR and RTS held inactive; a pseudo-terminal has no modem lines, which is not an error.
    const int dtr = TIOCM_DTR;
    const int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &dtr);
    ::ioctl(fd, TIOCMBIC, &rts);

    // Whatever the driver held from before this open is not ours.
    ::tcflush(fd, TCIOFLUSH);
    return true;
}

void SerialLine::close()
{
    held_.clear();
    if (fd_ < 0)
        return;
    restoreLatency();
    // The settings the device had before, for the next program that opens it.
    if (saved_)
        ::tcsetattr(fd_, TCSANOW, saved_.get());
    saved_.reset();
    if (exclusiveSet_)
        ::ioctl(fd_, TIOCNXCL);
    exclusiveSet_ = false;
    ::close(fd_);  // and with it the lock
    fd_ = -1;
}

void SerialLine::restoreLatency()
{
#ifdef Q_OS_LINUX
    if (!lowLatencySet_)
        return;
    lowLatencySet_ = false;
    serial_struct ss{};
    if (::ioctl(fd_, TIOCGSERIAL, &ss) == 0 && (ss.flags & ASYNC_LOW_LATENCY)) {
        ss.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd_, TIOCSSERIAL, &ss);
    }
#endif
}

void SerialLine::clearBuffers()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    held_.clear();
    if (::tcflush(fd_, TCIOFLUSH) != 0) {
        const int code = errno;
        throw SerialError(SerialError::Step::Clear, code);
    }
}

std::int64_t SerialLine::write(const void* data, std::int64_t count)
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    if (count <= 0)
        return 0;
    // Straight to the driver, unbuffered: a buffered write costs an extra wake-up on every
    // request, which a transfer of one-byte exchanges pays 34,816 times.
    return writeDirect(data, count);
}

#ifdef Q_OS_UNIX
std::int64_t SerialLine::writeDirect(const void* data, std::int64_t count)
{
    const int fd = fd_;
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
    const std::int64_t got = std::min<std::int64_t>(held_.size(), count);
    if (got > 0) {
        std::memcpy(out, held_.constData(), size_t(got));
        held_.remove(0, qsizetype(got));
    }
    return got;
}

std::int64_t SerialLine::readDirect(char* out, std::int64_t count)
{
    const int fd = fd_;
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
    // Each failure is told by the error number of the read that met it (a hang-up by its own
    // mark), never by an earlier call that failed (an ioctl the pseudo-terminal refused at open).
    return readDirect(out, count);
}

std::int64_t SerialLine::pending()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    std::int64_t n = held_.size();
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0)
        n += queued;
    return n;
}

std::int64_t SerialLine::pendingFromLastRead()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    return held_.size();
}

std::int64_t SerialLine::pendingWithin(std::chrono::microseconds wait)
{
    const std::int64_t now = pending();
    if (now > 0 || wait <= std::chrono::microseconds::zero())
        return now;
    // To the microsecond: a wait of whole milliseconds would cost more than the exchanges.
    // pending() counts both what the driver holds and what a read took beyond its count.
    // A signal cuts the wait short; a quiet answer must have waited the whole time.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::microseconds::zero())
            break;
        pollfd pfd{fd_, POLLIN, 0};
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
    if (!isOpen() || ::tcgetattr(fd_, &tio) != 0)
        return false;
    return (tio.c_iflag & INPCK) && (tio.c_iflag & IGNPAR) && !(tio.c_iflag & PARMRK);
}

}  // namespace devlink
