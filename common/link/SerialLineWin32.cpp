// The serial line on Windows: a communications handle of its own, configured and read with the
// Win32 calls. Reads and writes block for at most the totals of the time-outs the driver was
// given, which are those the user of the line set.
#include "SerialLine.h"
#include "LineMessages.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace devlink {

namespace {

HANDLE handleOf(void* h)
{
    return static_cast<HANDLE>(h);
}

// "COM5" and "\\.\COM5" name the same port; the device namespace is needed from COM10 on.
std::wstring devicePath(const QString& name)
{
    const QString path = name.startsWith(QLatin1String("\\\\.\\")) ? name : QStringLiteral("\\\\.\\") + name;
    return path.toStdWString();
}

// The text open() hands back for a code of GetLastError. portOpenReason reads the C library's
// English words: the failures a user can act on are said in them, so that the same failure
// gives the same message as on Linux; any other code in Russian.
QString openFailureText(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return QStringLiteral("No such file or directory");
    // A port another program holds open refuses access to everyone else.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return QStringLiteral("Device or resource busy");
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return QStringLiteral("Invalid argument");
    default: return portWin32Reason(code);
    }
}

}  // namespace

SerialLine::SerialLine() = default;

SerialLine::~SerialLine()
{
    close();
}

bool SerialLine::isOpen() const
{
    return handle_ != nullptr;
}

// A port is ours alone while this object exists: the drivers of Windows refuse a second open of
// a port, but not every system running Windows programs does (Wine does not), so our programs
// also keep off a port another of them holds, as flock does on Linux. Named after the port;
// it goes with the last handle, so a killed program leaves no lock behind.
static HANDLE claimPort(const QString& name, DWORD* code)
{
    QString key = name.toUpper();
    if (key.startsWith(QLatin1String("\\\\.\\")))
        key = key.mid(4);
    key.replace(u'\\', u'_');
    for (const char* scope : {"Global\\", "Local\\"}) {
        const std::wstring object = (QLatin1String(scope) + QStringLiteral("ardvik-serial-port-") + key).toStdWString();
        const HANDLE h = ::CreateMutexW(nullptr, FALSE, object.c_str());
        const DWORD err = ::GetLastError();
        if (h && err == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(h);
            *code = ERROR_SHARING_VIOLATION;
            return nullptr;
        }
        if (h)
            return h;
        *code = err;  // no right to the global names: the session's own
    }
    return nullptr;
}

bool SerialLine::open(QString* errorText)
{
    close();
    DWORD claimCode = 0;
    const HANDLE claim = claimPort(name_, &claimCode);
    if (!claim) {
        if (errorText)
            *errorText = openFailureText(claimCode);
        return false;
    }
    claim_ = claim;
    const HANDLE h = ::CreateFileW(devicePath(name_).c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        close();
        if (errorText)
            *errorText = openFailureText(code);
        return false;
    }
    auto refuse = [&](DWORD code) {
        ::CloseHandle(h);
        handle_ = nullptr;
        close();
        if (errorText)
            *errorText = openFailureText(code);
        return false;
    };
    if (!::SetupComm(h, 1024, 1024))
        return refuse(::GetLastError());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb))
        return refuse(::GetLastError());
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = ODDPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    // The odd parity is there to catch bit errors: the driver checks it on input.
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // A line error must not stop the reads that follow until someone clears it.
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(h, &dcb))
        return refuse(::GetLastError());
    handle_ = h;
    applied_ = Timeouts{-1, -1, -1, -1};
    // Whatever the driver held from before this open is not ours.
    if (!applyTimeouts(timeouts_) || !::PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR))
        return refuse(::GetLastError());
    return true;
}

void SerialLine::close()
{
    held_.clear();
    if (handle_)
        ::CloseHandle(handleOf(handle_));
    handle_ = nullptr;
    if (claim_)
        ::CloseHandle(handleOf(claim_));
    claim_ = nullptr;
}

void SerialLine::fail(SerialError::Step step)
{
    throw SerialError(step, portWin32Reason(::GetLastError()));
}

bool SerialLine::applyTimeouts(const Timeouts& t)
{
    if (t.readTotalConstant == applied_.readTotalConstant && t.readTotalMultiplier == applied_.readTotalMultiplier
        && t.writeTotalConstant == applied_.writeTotalConstant
        && t.writeTotalMultiplier == applied_.writeTotalMultiplier)
        return true;
    // No interval time-out: a read ends when all it asked for came or its total ran out.
    COMMTIMEOUTS ct{};
    ct.ReadIntervalTimeout = 0;
    ct.ReadTotalTimeoutMultiplier = DWORD(std::max(0, t.readTotalMultiplier));
    ct.ReadTotalTimeoutConstant = DWORD(std::max(0, t.readTotalConstant));
    ct.WriteTotalTimeoutMultiplier = DWORD(std::max(0, t.writeTotalMultiplier));
    ct.WriteTotalTimeoutConstant = DWORD(std::max(0, t.writeTotalConstant));
    // Both totals zero would make a read wait for ever: the shortest wait instead.
    if (ct.ReadTotalTimeoutMultiplier == 0 && ct.ReadTotalTimeoutConstant == 0)
        ct.ReadTotalTimeoutConstant = 1;
    if (!::SetCommTimeouts(handleOf(handle_), &ct)) {
        applied_ = Timeouts{-1, -1, -1, -1};
        return false;
    }
    applied_ = t;
    return true;
}

void SerialLine::clearBuffers()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    held_.clear();
    if (!::PurgeComm(handleOf(handle_), PURGE_RXCLEAR | PURGE_TXCLEAR))
        fail(SerialError::Step::Clear);
}

std::int64_t SerialLine::write(const void* data, std::int64_t count)
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    if (count <= 0)
        return 0;
    if (!applyTimeouts(timeouts_))
        fail(SerialError::Step::Write);
    DWORD sent = 0;
    if (!::WriteFile(handleOf(handle_), data, DWORD(count), &sent, nullptr))
        fail(SerialError::Step::Write);
    return std::int64_t(sent);
}

std::int64_t SerialLine::read(void* buffer, std::int64_t count)
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    if (count <= 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    std::int64_t got = std::min<std::int64_t>(held_.size(), count);
    if (got > 0) {
        std::memcpy(out, held_.constData(), size_t(got));
        held_.remove(0, qsizetype(got));
        if (got >= count)
            return got;
    }
    if (!applyTimeouts(timeouts_))
        fail(SerialError::Step::Read);
    DWORD n = 0;
    if (!::ReadFile(handleOf(handle_), out + got, DWORD(count - got), &n, nullptr))
        fail(SerialError::Step::Read);
    return got + std::int64_t(n);
}

std::int64_t SerialLine::pending()
{
    if (!isOpen())
        throw SerialError(SerialError::Step::NotOpen, QString());
    DWORD errors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(handleOf(handle_), &errors, &stat))
        fail(SerialError::Step::Read);
    return std::int64_t(stat.cbInQue) + held_.size();
}

std::int64_t SerialLine::pendingFromLastRead()
{
    // A read takes only what it asked for: what came with it is still in the driver.
    return pending();
}

std::int64_t SerialLine::pendingWithin(std::chrono::microseconds wait)
{
    const std::int64_t now = pending();
    if (now > 0 || wait <= std::chrono::microseconds::zero())
        return now;
    // A read of one byte bounded by the wait: it ends as the byte arrives. The driver counts
    // whole milliseconds.
    const int ms = int(std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (!applyTimeouts(Timeouts{ms, 0, timeouts_.writeTotalConstant, timeouts_.writeTotalMultiplier}))
        fail(SerialError::Step::Read);
    char byte = 0;
    DWORD n = 0;
    if (!::ReadFile(handleOf(handle_), &byte, 1, &n, nullptr))
        fail(SerialError::Step::Read);
    if (n == 1)
        held_.append(byte);
    return pending();
}

bool SerialLine::dropsBadCharacters() const
{
    if (!isOpen())
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Read back from the driver: the parity it checks, with no replacement character. (Wine
    // reads fParity back as off whatever was set, so the parity itself is what is asked.)
    return ::GetCommState(handleOf(handle_), &dcb) && dcb.Parity == ODDPARITY && !dcb.fErrorChar;
}

}  // namespace devlink
