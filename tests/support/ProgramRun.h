#pragma once
// A built program run to its end as a script runs it: its exit status and both outputs (read in
// the session's encoding, on Windows as UTF-8).

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun {
    int exit = -1;  // -1: it crashed or did not end in time
    QString out;
    QString err;
};

// A program that does not end within timeoutMs is killed; its standard error then says so.
// A non-empty locale is the program's LC_ALL and LANG.
inline ProgramRun runProgram(const QString& program, const QStringList& args, int timeoutMs,
                             const QString& locale = QString())
{
    QProcess p;
    if (!locale.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
#ifdef Q_OS_WIN
    // The programs write UTF-8 on Windows, to a pipe as to a console (cli::ConsoleBytes).
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
#else
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
#endif
    return r;
}
