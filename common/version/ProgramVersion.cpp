/*
 * Makes the suite's version text and writes it out without needing a QApplication, so main can
 * answer --version before creating one.
 */
#include "ProgramVersion.h"

#include "ArdvikVersion.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ardvik {

QString suiteVersion()
{
    return QStringLiteral(ARDVIK_VERSION_TEXT);
}

QString versionLine(const QString& program)
{
    // Both places are filled in one pass, so a %2 inside the program name would stay as it is.
    return QStringLiteral("%1 версия %2").arg(program, suiteVersion());
}

bool asksForVersion(int argc, char** argv)
{
    // Starts at 1 because argv[0] is by convention the program itself.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    return false;
}

void printToConsole(const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
#ifdef _WIN32
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        // A window program started from a console window: write into that console.
        if (AttachConsole(ATTACH_PARENT_PROCESS))
            out = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    // With no usable output even after trying the parent's console, the text is dropped silently.
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    DWORD mode = 0;
    // Succeeds only for a console handle; a pipe or file fails here and gets the UTF-8 bytes
    // below.
    if (GetConsoleMode(out, &mode)) {
        // A console shows UTF-16 whatever its code page.
        const std::wstring wide = (text + QLatin1Char('\n')).toStdWString();
        DWORD written = 0;
        WriteConsoleW(out, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(out, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
#else
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
#endif
}

}  // namespace ardvik
