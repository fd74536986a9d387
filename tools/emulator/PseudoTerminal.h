#pragma once
// A pseudo-terminal pair whose master side plays the analyser (or a scripted peer in tests).
// The slave is put into raw mode and kept open by us, so the master never sees a hang-up
// while no client has the slave open; a symbolic link can publish the slave under a stable
// path.

#include <QByteArray>
#include <QString>
#include <chrono>

namespace emu {

class PseudoTerminal {
public:
    PseudoTerminal();  // throws std::runtime_error when no pseudo-terminal can be had
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Publishes the slave under linkPath (replacing an old link); removed again on destruction.
    bool publish(const QString& linkPath, QString* error = nullptr);
    QString linkPath() const { return link_; }
    // Removes the published link (if any) now, as a pulled adapter's device node vanishes.
    void unpublish();

    // Writes all bytes to the master side.
    bool writeAll(const QByteArray& bytes);
    // Reads what arrives on the master side within the time-out (up to max bytes, at least
    // one if any arrives); empty on time-out.
    QByteArray readSome(std::chrono::milliseconds timeout, int max = 4096);
    // Reads until count bytes have arrived or the time-out ran out.
    QByteArray readExactly(int count, std::chrono::milliseconds timeout);
    // Throws away whatever is pending on the master side.
    void drain();

    // Hangs up: closes the master (and our slave handle); clients see an error on the slave.
    void hangUp();
    bool isOpen() const { return master_ >= 0; }

private:
    int master_ = -1;
    int slaveKeep_ = -1;
    QString slavePath_;
    QString link_;
};

}  // namespace emu
