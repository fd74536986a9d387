/*
 * Opens a pseudo-terminal pair, moves bytes through its master side and can give the slave a
 * symbolic link. The constructor either leaves a usable master or throws with nothing left open.
 * Reads and writes wait in poll() on the non-blocking master, and the longer reads are built from
 * readSome(). A descriptor of -1 means closed, and an empty link_ means nothing is published; the
 * destructor relies on both when it hangs up and then removes the link.
 */
#include "PseudoTerminal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace emu {

PseudoTerminal::PseudoTerminal()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        // Saved first because close() may overwrite errno before the message is built.
        int e = errno;
        ::close(master_);
        throw std::runtime_error(std::string("unlockpt: ") + std::strerror(e));
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        int e = errno;
        ::close(master_);
        throw std::runtime_error(std::string("ptsname: ") + std::strerror(e));
    }
    slavePath_ = QString::fromLocal8Bit(name);
    slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeep_ >= 0) {
        termios t{};
        if (::tcgetattr(slaveKeep_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slaveKeep_, TCSANOW, &t);
        }
    }
    // With O_NONBLOCK a full buffer makes write() fail with EAGAIN instead of blocking, which
    // writeAll() turns into short waits.
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
    unpublish();
}

bool PseudoTerminal::publish(const QString& linkPath, QString* error)
{
    // Only an old link is replaced: never a real file or device node of that name.
    const QFileInfo old(linkPath);
    // The link test must come first: exists() follows links, so a link left dangling by an earlier
    // run would count as absent and symlink() would then fail.
    if (old.isSymLink()) {
        QFile::remove(linkPath);
    } else if (old.exists()) {
        if (error)
            *error = QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath);
        return false;
    }
    if (::symlink(slavePath_.toLocal8Bit().constData(), linkPath.toLocal8Bit().constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Set only after success, so unpublish() never deletes a path this object did not create.
    link_ = linkPath;
    return true;
}

void PseudoTerminal::unpublish()
{
    if (!link_.isEmpty()) {
        QFile::remove(link_);
        link_.clear();
    }
}

bool PseudoTerminal::writeAll(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (master_ < 0)
            return false;
        ssize_t n = ::write(master_, p, size_t(left));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                pollfd pfd{master_, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
                continue;
            }
            return false;
        }
        // A write may take only part of the data; 10 bytes of which 4 were accepted leave 6 for
        // the next round.
        p += n;
        left -= n;
    }
    return true;
}

QByteArray PseudoTerminal::readSome(std::chrono::milliseconds timeout, int max)
{
    QByteArray out;
    if (master_ < 0)
        return out;
    pollfd pfd{master_, POLLIN, 0};
    int r = ::poll(&pfd, 1, int(timeout.count()));
    if (r <= 0 || !(pfd.revents & POLLIN))
        return out;
    out.resize(max);
    ssize_t n = ::read(master_, out.data(), size_t(max));
    // A failed read gives -1 and becomes an empty array, the same result as a time-out.
    out.resize(n > 0 ? int(n) : 0);
    return out;
}

QByteArray PseudoTerminal::readExactly(int count, std::chrono::milliseconds timeout)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    QByteArray out;
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0)
            break;
        // Asks only for the missing bytes, so anything after them stays queued for the next read.
        out += readSome(left, count - int(out.size()));
    }
    return out;
}

void PseudoTerminal::drain()
{
    while (!readSome(std::chrono::milliseconds(0)).isEmpty()) {
    }
}

// Can be called repeatedly, since closed descriptors become -1. The published link stays until
// unpublish().
void PseudoTerminal::hangUp()
{
    if (slaveKeep_ >= 0) {
        ::close(slaveKeep_);
        slaveKeep_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace emu
