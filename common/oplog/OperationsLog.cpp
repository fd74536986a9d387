#include "OperationsLog.h"

#include "SafeSave.h"
#include "SystemReason.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#include <lmcons.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ardvik {

namespace {

constexpr int kCheckLength = 8;

QByteArray check(QByteArrayView body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(kCheckLength);
}

QByteArray escaped(const QString& text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

QString unescaped(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (text[++i]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: out += text[i];
        }
    }
    return QString::fromUtf8(out);
}

QByteArray timeText(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + (offset < 0 ? '-' : '+')
        + QByteArray::number(minutes / 60).rightJustified(2, '0') + ':'
        + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

std::optional<QDateTime> parseTime(QByteArrayView text)
{
    if (text.size() != 25)
        return std::nullopt;
    const QDateTime local = QDateTime::fromString(QString::fromLatin1(text.first(19)), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const char sign = text[19];
    bool hoursOk = false, minutesOk = false;
    const int hours = text.sliced(20, 2).toByteArray().toInt(&hoursOk);
    const int minutes = text.sliced(23, 2).toByteArray().toInt(&minutesOk);
    if (!local.isValid() || (sign != '+' && sign != '-') || text[22] != ':' || !hoursOk || !minutesOk)
        return std::nullopt;
    const int offset = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(local.date(), local.time(), QTimeZone::fromSecondsAheadOfUtc(offset));
#else
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offset);
#endif
}

std::optional<OpLogEntry> parseLine(QByteArrayView line)
{
    const qsizetype mark = line.lastIndexOf(QByteArrayView("\t#"));
    if (mark < 0 || line.size() - mark - 2 != kCheckLength || check(line.first(mark)) != line.sliced(mark + 2))
        return std::nullopt;
    const QList<QByteArray> parts = line.first(mark).toByteArray().split('\t');
    if (parts.size() < 5)
        return std::nullopt;
    const auto time = parseTime(parts[0]);
    if (!time)
        return std::nullopt;
    OpLogEntry e;
    e.time = *time;
    e.user = unescaped(parts[1]);
    e.host = unescaped(parts[2]);
    e.program = unescaped(parts[3]);
    e.event = unescaped(parts[4]);
    for (qsizetype i = 5; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0)
            return std::nullopt;
        e.fields.push_back({unescaped(QByteArrayView(parts[i]).first(eq)), unescaped(QByteArrayView(parts[i]).sliced(eq + 1))});
    }
    return e;
}

}  // namespace

QString OpLogEntry::Field(const QString& name) const
{
    for (const OpLogField& f : fields)
        if (f.name == name)
            return f.value;
    return {};
}

QByteArray OpLogLine(const OpLogEntry& entry)
{
    QByteArray body = timeText(entry.time);
    for (const QString* text : {&entry.user, &entry.host, &entry.program, &entry.event})
        body += '\t' + escaped(*text);
    for (const OpLogField& f : entry.fields) {
        // A name never holds the '=' that ends it.
        body += '\t' + escaped(QString(f.name).replace(QLatin1Char('='), QLatin1Char('-'))) + '=' + escaped(f.value);
    }
    return body + "\t#" + check(body) + '\n';
}

OpLogContent ParseOpLog(QByteArrayView bytes)
{
    OpLogContent out;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0) {
            // The last line never got its end: torn.
            ++out.damaged;
            break;
        }
        const QByteArrayView line = bytes.sliced(pos, end - pos);
        pos = end + 1;
        if (line.isEmpty())
            continue;  // the fresh start after a torn write
        if (auto e = parseLine(line))
            out.entries.push_back(std::move(*e));
        else
            ++out.damaged;
    }
    return out;
}

QString DefaultOpLogFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("ardvik/operations"));
}

QString OpLogFileName(QDate date)
{
    return date.toString(QStringLiteral("yyyy-MM")) + QStringLiteral(".log");
}

std::vector<OpLogEntry> EntriesOfDay(const std::vector<OpLogEntry>& entries, QDate day)
{
    std::vector<OpLogEntry> out;
    for (const OpLogEntry& e : entries)
        if (e.time.date() == day)
            out.push_back(e);
    // Newest first; lines of one second keep the reverse of their order in the file.
    std::reverse(out.begin(), out.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const OpLogEntry& a, const OpLogEntry& b) { return a.time > b.time; });
    return out;
}

std::vector<OpLogEntry> ReadOpLogDay(const QString& folder, QDate day, int* damaged)
{
    if (damaged)
        *damaged = 0;
    QFile file(QDir(folder).filePath(OpLogFileName(day)));
    if (folder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const OpLogContent content = ParseOpLog(file.readAll());
    if (damaged)
        *damaged = content.damaged;
    return EntriesOfDay(content.entries, day);
}

QString OpLogFailureText(const QString& folder, const QString& reason)
{
    return QStringLiteral("Журнал действий не записывается (%1): %2. Работа продолжается.")
        .arg(reason, QDir::toNativeSeparators(folder));
}

QString CurrentUserName()
{
#ifdef Q_OS_WIN
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (::GetUserNameW(name, &size) && size > 1)
        return QString::fromWCharArray(name, int(size - 1));
    return qEnvironmentVariable("USERNAME");
#else
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
#endif
}

QString CurrentHostName()
{
    return QSysInfo::machineHostName();
}

OperationsLog::OperationsLog(QString program, QString folder)
    : program_(std::move(program)), folder_(std::move(folder))
{
    Now = [] { return QDateTime::currentDateTime(); };
}

QString OperationsLog::Program() const
{
    std::lock_guard lock(mutex_);
    return program_;
}

void OperationsLog::SetProgram(const QString& program)
{
    std::lock_guard lock(mutex_);
    program_ = program;
}

QString OperationsLog::Folder() const
{
    std::lock_guard lock(mutex_);
    return folder_;
}

void OperationsLog::SetFolder(const QString& folder)
{
    std::lock_guard lock(mutex_);
    folder_ = folder;
    failureTold_ = false;
    lastFailure_.clear();
}

QString OperationsLog::LastFailure() const
{
    std::lock_guard lock(mutex_);
    return lastFailure_;
}

bool OperationsLog::Append(const QString& event, const OpLogFields& fields)
{
    std::function<void(const QString&)> tell;
    QString sentence;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        OpLogEntry e;
        e.time = Now();
        e.time = e.time.toOffsetFromUtc(e.time.offsetFromUtc());
        // Neither changes while the process runs: asked once.
        if (user_.isEmpty())
            user_ = CurrentUserName();
        if (host_.isEmpty())
            host_ = CurrentHostName();
        e.user = user_;
        e.host = host_;
        e.program = program_;
        e.event = event;
        e.fields = fields;
        QString reason;
        ok = write(OpLogLine(e), e.time.date(), &reason);
        if (ok) {
            lastFailure_.clear();
            failureTold_ = false;
        } else {
            lastFailure_ = reason;
            if (!failureTold_) {
                failureTold_ = true;
                tell = OnFailure;
                sentence = OpLogFailureText(folder_, reason);
            }
        }
    }
    // Outside the lock: the listener may write to the log's own status, or append again.
    if (tell)
        tell(sentence);
    return ok;
}

bool OperationsLog::write(const QByteArray& lineIn, QDate date, QString* reason)
{
    if (folder_.isEmpty()) {
        *reason = QStringLiteral("нет папки данных пользователя");
        return false;
    }
    const QByteArray line = torn_ ? '\n' + lineIn : lineIn;
    // The file of the line's own date, also when a month ends while it is written.
    const QString path = QDir(folder_).filePath(OpLogFileName(date));
    if (!QDir().mkpath(folder_)) {
        *reason = QStringLiteral("папка не создаётся");
        return false;
    }
    const bool existed = QFileInfo::exists(path);
#ifdef Q_OS_WIN
    HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                             FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *reason = win32ErrorText(::GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool wrote = ::WriteFile(h, line.constData(), DWORD(line.size()), &written, nullptr);
    const DWORD writeError = ::GetLastError();
    const bool synced = wrote && written == DWORD(line.size()) && ::FlushFileBuffers(h);
    const DWORD syncError = ::GetLastError();
    ::CloseHandle(h);
    if (!synced) {
        // Nothing written leaves the file as it was, torn or not.
        if (written > 0)
            torn_ = written < DWORD(line.size());
        *reason = win32ErrorText(!wrote ? writeError : written != DWORD(line.size()) ? ERROR_DISK_FULL : syncError);
        return false;
    }
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *reason = FileErrorText(errno);
        return false;
    }
    ssize_t n;
    do
        n = ::write(fd, line.constData(), size_t(line.size()));
    while (n < 0 && errno == EINTR);
    const int writeError = n < 0 ? errno : ENOSPC;
    const bool whole = n == ssize_t(line.size());
    const bool synced = whole && ::fdatasync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) {
        // Nothing written leaves the file as it was, torn or not.
        if (n > 0)
            torn_ = !whole;
        *reason = FileErrorText(whole ? syncError : writeError);
        return false;
    }
#endif
    torn_ = false;
    if (!existed)
        SyncFolder(folder_);
    return true;
}

OperationsLog& OpLog()
{
    static OperationsLog log(QCoreApplication::applicationName());
    return log;
}

}  // namespace ardvik
