#pragma once
// For the targets that feed any reply to the real serial code: the peer's end of a
// pseudo-terminal, made once with the application the serial code needs. Included by the one
// file of such a target, it is that target's LLVMFuzzerInitialize.

#include "FuzzSupport.h"
#include "PseudoTerminal.h"

#include <QCoreApplication>

#include <algorithm>

namespace fuzz {

inline emu::PseudoTerminal* pty = nullptr;

// Most random replies fail on their echo: puts the request's four echo bytes where a reply of
// `length` bytes carries them (at the end of a shorter one).
inline void placeEcho(QByteArray* reply, int length, const QByteArray& echo)
{
    if (reply->size() >= 4)
        reply->replace(int(std::min<qsizetype>(reply->size(), length)) - 4, 4, echo);
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    fuzz::pty = new emu::PseudoTerminal;
    return 0;
}
