#pragma once
// The Windows programs of the cross build run under Wine against the emulator on this side: a
// COM port of the Wine prefix is a link to the emulator's pseudo-terminal, and the programs run
// with the serial shim loaded, which makes the pseudo-terminal answer Wine's serial calls as a
// UART does. For the tests of tests/wine and bench/bench_wine_line.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace winecom {

// The Wine prefix the runner uses (scripts/wine-run.sh decides it the same way).
inline QString winePrefix()
{
    const QString own = qEnvironmentVariable("ARDVIK_WINEPREFIX");
    if (!own.isEmpty())
        return own;
    QString cache = qEnvironmentVariable("ARDVIK_WINDOWS_CACHE");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache/ardvik-windows");
    return cache + QStringLiteral("/wineprefix");
}

// A COM port of the prefix mapped to a device for as long as this lives. Programs running side
// by side share the prefix: each takes a free number from 20 to 255, starting from one of its
// own (a link is made or it is not, so two never take the same), and a link left by a run that
// was killed, to a device that is gone, is taken back.
class MappedPort {
public:
    explicit MappedPort(const QString& device)
    {
        const QString folder = winePrefix() + QStringLiteral("/dosdevices");
        // From a number of this process's own: a number another test has just given back may
        // still be held by its Windows program while Wine ends it.
        const int first = 20 + int(::getpid() % 230);
        for (int i = 0; i < 236 && name_.isEmpty(); ++i) {
            const int n = 20 + (first - 20 + i) % 236;
            const QString link = folder + QStringLiteral("/com%1").arg(n);
            const QByteArray path = QFile::encodeName(link);
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (::symlink(QFile::encodeName(device).constData(), path.constData()) == 0) {
                    name_ = QStringLiteral("COM%1").arg(n);
                    link_ = link;
                    break;
                }
                struct stat st {};
                if (errno != EEXIST || ::stat(path.constData(), &st) == 0)
                    break;  // taken by a live device: the next number
                ::unlink(path.constData());
            }
        }
    }
    ~MappedPort()
    {
        if (!link_.isEmpty())
            ::unlink(QFile::encodeName(link_).constData());
    }
    MappedPort(const MappedPort&) = delete;
    MappedPort& operator=(const MappedPort&) = delete;
    // "COM20"; empty when no number was free or the prefix has no dosdevices folder.
    QString name() const { return name_; }

private:
    QString name_;
    QString link_;
};

struct Run {
    int exit = -1;  // -1: crashed or killed at the time limit
    QByteArray out;
    QByteArray err;
};

// A program run to its end with the shim loaded; a Windows program (.exe) through the runner
// under Wine, any other directly.
// extra: variables the program gets besides the session's.
inline Run run(const QString& program, const QStringList& args, int timeoutMs, const QString& runner,
               const QString& shim, const QProcessEnvironment& extra = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("ARDVIK_WINEPREFIX"), winePrefix());
    QStringList all = args;
    QString exe = program;
    if (program.endsWith(QLatin1String(".exe"))) {
        env.insert(QStringLiteral("LD_PRELOAD"), shim);
        all.prepend(program);
        all.prepend(runner);
        exe = QStringLiteral("bash");
    }
    p.setProcessEnvironment(env);
    p.start(exe, all);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace winecom
