#pragma once
// Emulated analysers on a pseudo-terminal for ardvik-cli to talk to, a folder for its files, and
// the program run as a script runs it.

#include "Emulator.h"
#include "ProgramRun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class CliAnalysers : public ::testing::Test {
protected:
    void start(const emu::Options& o)
    {
        emulator = std::make_unique<emu::Emulator>(o);
        ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
        port = emulator->portPath();
    }
    std::unique_ptr<emu::Emulator> emulator;
    QString port;
    QTemporaryDir dir;
};

// ardvik-cli as built.
inline ProgramRun runCli(const QStringList& args, int timeoutMs = 120000, const QString& locale = QString())
{
    return runProgram(QStringLiteral(CLI_PROGRAM), args, timeoutMs, locale);
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
