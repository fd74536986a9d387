#pragma once
// Whole files as bytes, text in the journal's code page and the sample files, for tests that
// check files byte for byte.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>

#include <gtest/gtest.h>

// Bytes written as hexadecimal pairs, blanks between them allowed ("05 0A").
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QByteArray cp1251(const QString& s)
{
    QStringEncoder enc("windows-1251");
    return enc(s);
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// A sample file of tests/data, as the programs write that format (scripts/sample-files.sh).
inline QString sampleFile(const char* name)
{
    return QStringLiteral(ARDVIK_SAMPLE_DATA "/") + QString::fromUtf8(name);
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}
