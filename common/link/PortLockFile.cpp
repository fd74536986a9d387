/*
 * Turns a device path into its lock file's name, parses that file's text into a claim, and weighs
 * the claim against what the caller found out about the process.
 */
#include "PortLockFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>

namespace devlink {

PortLockClaim parsePortLockFile(const QByteArray& text)
{
    PortLockClaim claim;
    // Line breaks and runs of blanks become single spaces, so both file layouts split alike.
    const QList<QByteArray> words = text.simplified().split(' ');
    bool ok = false;
    const qint64 pid = words.value(0).toLongLong(&ok);
    if (!ok || pid <= 0)
        return claim;
    claim.pid = pid;
    // A full path is cut to its last part, since process names carry no folder; a missing second
    // word gives an empty program.
    claim.program = QFileInfo(QString::fromLocal8Bit(words.value(1))).fileName();
    return claim;
}

bool isOurProgram(const QString& program)
{
    static const char* const kOurs[] = {"Tarvo2", "ConfigArdvik", "ardvik-cli", "ardvik-linkcheck"};
    for (const char* name : kOurs)
        if (program == QLatin1String(name))
            return true;
    return QCoreApplication::instance() && program == QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

bool portLockHeld(const PortLockClaim& claim, const LockProcess& process)
{
    if (claim.pid <= 0 || claim.program.isEmpty() || isOurProgram(claim.program) || !process.alive)
        return false;
    // The system keeps the first 15 characters of a program's name.
    return !process.name.isEmpty() && claim.program.left(15) == process.name;
}

QString portLockFileName(const QString& devicePath)
{
    // Under /dev the subfolder stays in the name, so "pts/7" becomes "pts_7"; elsewhere only the
    // last path part counts.
    QString name = devicePath.startsWith(QStringLiteral("/dev/")) ? devicePath.mid(5) : QFileInfo(devicePath).fileName();
    return QStringLiteral("LCK..") + name.replace(u'/', u'_');
}

}  // namespace devlink
