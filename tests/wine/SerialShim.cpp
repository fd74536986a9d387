// Loaded into Wine for the Windows tests (LD_PRELOAD): a pseudo-terminal refuses the modem-line
// and serial-driver ioctls Wine issues for a COM port (SetCommState, EscapeCommFunction,
// ClearCommError), and it cannot keep a parity setting (the C library then fails the
// tcsetattr of SetCommState), so the port would not open. On a pseudo-terminal's slave those
// calls succeed as on a UART with no cable handshake: the modem lines and the character format
// asked for are kept per descriptor and read back as set, the counters of line errors stay
// zero, the transmitter is always empty. Every other call, and every call on anything else,
// goes to the C library unchanged.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <linux/serial.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unordered_map>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

IoctlFn realIoctl()
{
    static IoctlFn fn = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    return fn;
}

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
bool isPtySlave(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

std::mutex linesMutex;
std::unordered_map<int, int> modemLines;  // descriptor -> TIOCM_* bits set by the program
// The character format a pseudo-terminal drops.
constexpr tcflag_t kFormat = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
std::unordered_map<int, tcflag_t> formats;  // descriptor -> the format bits asked for

int& linesOf(int fd)
{
    auto it = modemLines.find(fd);
    if (it == modemLines.end())
        it = modemLines.emplace(fd, TIOCM_DSR | TIOCM_CTS | TIOCM_CD).first;
    return it->second;
}

// The answer of a UART for a request the pseudo-terminal refused; false for a request that
// is not one of those.
bool emulate(int fd, unsigned long request, void* arg)
{
    std::lock_guard lock(linesMutex);
    switch (request) {
    case TIOCMGET: *static_cast<int*>(arg) = linesOf(fd); return true;
    case TIOCMSET: linesOf(fd) = (*static_cast<int*>(arg) & (TIOCM_DTR | TIOCM_RTS)) | TIOCM_DSR | TIOCM_CTS | TIOCM_CD; return true;
    case TIOCMBIS: linesOf(fd) |= *static_cast<int*>(arg) & (TIOCM_DTR | TIOCM_RTS); return true;
    case TIOCMBIC: linesOf(fd) &= ~(*static_cast<int*>(arg) & (TIOCM_DTR | TIOCM_RTS)); return true;
    case TIOCGICOUNT: std::memset(arg, 0, sizeof(serial_icounter_struct)); return true;
    case TIOCSERGETLSR: *static_cast<unsigned*>(arg) = TIOCSER_TEMT; return true;
    case TIOCGSERIAL: {
        auto* ss = static_cast<serial_struct*>(arg);
        std::memset(ss, 0, sizeof *ss);
        ss->type = PORT_16550A;
        ss->baud_base = 115200;
        ss->xmit_fifo_size = 16;
        return true;
    }
    case TIOCSSERIAL:
    case TIOCSBRK:
    case TIOCCBRK:
    case TCSBRK: return true;
    default: return false;
    }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const int r = realIoctl()(fd, request, arg);
    if (r == 0 || (errno != EINVAL && errno != ENOTTY && errno != EIO))
        return r;
    const int saved = errno;
    if (isPtySlave(fd) && emulate(fd, request, arg)) {
        errno = 0;
        return 0;
    }
    errno = saved;
    return r;
}

extern "C" int tcsetattr(int fd, int actions, const struct termios* t)
{
    using Fn = int (*)(int, int, const struct termios*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tcsetattr"));
    const int r = real(fd, actions, t);
    // EINVAL: the C library saw the parity it asked for missing when it read the settings back.
    if ((r == 0 || errno == EINVAL) && t && isPtySlave(fd)) {
        std::lock_guard lock(linesMutex);
        formats[fd] = t->c_cflag & kFormat;
        errno = 0;
        return 0;
    }
    return r;
}

extern "C" int tcgetattr(int fd, struct termios* t)
{
    using Fn = int (*)(int, struct termios*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "tcgetattr"));
    const int r = real(fd, t);
    if (r == 0 && t && isPtySlave(fd)) {
        std::lock_guard lock(linesMutex);
        const auto it = formats.find(fd);
        if (it != formats.end())
            t->c_cflag = (t->c_cflag & ~kFormat) | it->second;
    }
    return r;
}
