#pragma once
// TEEP: the configurator's access to one analyser. Holds the device number and port name,
// the 34,816-byte memory image and its file form, performs the single-shot commands
// (identification, control byte, clock) on the calling thread, and runs block transfers of
// address ranges on a TEEPRWThread. Every operation and every event runs on the
// user-interface thread.
//
// Errors raised by the port after it was opened (devlink::SerialError: the system refused a
// read, write or buffer clearing, or the device went away) are NOT caught by the single-shot
// commands: the port is closed and the exception passes to the caller, who must catch it.
// Block transfers never throw; a port error ends them with OnCompleteReadWrite(Error = true).

#include "DeviceFrame.h"
#include "EEPRWThread.h"
#include "SerialLine.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TEEP : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TStartEvent = std::function<void(QObject* Sender, bool TheRead)>;
    using TCompleteEvent = std::function<void(QObject* Sender, bool Error)>;
    using ImageArray = std::array<std::uint8_t, devlink::kImageSize>;

    explicit TEEP(QObject* owner = nullptr);
    // While a transfer runs: detaches every handler, asks the worker to stop and waits for its
    // end (WaitForStop).
    ~TEEP() override;

    // Device number of the analyser addressed by every command.
    std::uint16_t DeviceNumber = 0;
    // Name of the serial device; "COM1" after construction.
    QString Port = QStringLiteral("COM1");
    // Free for the owner: the kind of the running or last transfer.
    int Tag = 0;
    // The memory image, indexed by memory address; all zeros at creation. The owner may read
    // and edit it at any time; a read transfer that ends well overwrites its ranges at its end.
    ImageArray Image{};

    // Events: assign to receive them; each fires on the user-interface thread only. A handler
    // must not destroy this component directly (use deleteLater).
    TNotifyEvent OnProgressReadWrite;    // about every hundredth of a transfer
    TCompleteEvent OnCompleteReadWrite;  // end of a transfer; Error true when it did not run to its end
    TStartEvent OnStartReadWrite;        // start of a transfer, before Busy is set
    TNotifyEvent OnErrorOpenPort;        // a single-shot command could not open the port
    TNotifyEvent OnNoAnswerDevice;       // a single-shot command got a short reply
    // Clears all five handlers, e.g. from the owner's destructor, so that a transfer ended
    // while the owner is going away reaches nobody.
    void DetachHandlers();

    // Source of the computer's local time for SetDeviceClock (read once per call); the
    // default is the current time. Tests inject a fixed time.
    std::function<QDateTime()> ClockSource;

    // True from the start of a block transfer until its end has been handled (cleared before
    // OnCompleteReadWrite, so the completion handler may send single-shot commands).
    bool Busy() const { return busy_; }

    // The system's reason for the last failure to open the port in a single-shot command
    // (valid when OnErrorOpenPort has fired).
    QString LastOpenError() const { return lastOpenError_; }
    // The reason a block transfer could not open its port or was ended by a port error;
    // valid in OnCompleteReadWrite, empty when the transfer ran or failed on the analyser's side.
    QString LastTransferError() const { return lastTransferError_; }
    // How the last transfer ended, and what to tell the user about it (Russian; empty when it
    // ran to its end). Valid in OnCompleteReadWrite and after it.
    eep::TransferEnd LastTransferEnd() const { return lastTransferEnd_; }
    QString LastTransferMessage() const;
    // Exchanges of the last transfer that had to be sent again (valid as above).
    int LastTransferRepeats() const { return lastTransferRepeats_; }
    // Separate faults of the line behind those repeats (one fault may cost many exchanges).
    int LastTransferFaults() const { return lastTransferFaults_; }
    // Exchanges of the last transfer that asked for bytes already known, to prove the replies in
    // step with the requests.
    int LastTransferVerifications() const { return lastTransferVerifications_; }
    // Checkpoints of the last transfer taken on the quiet wait alone, with no known bytes to
    // prove them (0 for a transfer whose every stretch was proven in step).
    int LastTransferUnverified() const { return lastTransferUnverified_; }
    // Seconds the last transfer's worker waited for its progress calls to be handled.
    double LastTransferHandOverSeconds() const { return lastHandOverSeconds_; }
    // What the last single-shot command met on the line, and what to tell the user about a
    // garbled or wrong-echo answer (Russian; empty when it went well or an event told already).
    devlink::ExchangeOutcome LastCommandOutcome() const { return lastCommandOutcome_; }
    QString LastCommandMessage() const;
    // What to tell about a single-shot command that failed when no event told it: a garbled
    // answer, or none from an analyser that answers (a control byte fires no event of its own),
    // as a transfer's exchange would be told; `otherwise` when the analyser answered, only not
    // as asked (a refused access).
    QString LastCommandFailure(const QString& otherwise) const;
    // Frames of the last single-shot command that had to be sent again.
    int LastCommandRepeats() const { return lastCommandRepeats_; }
    // Bytes done and bytes in all of the running (or last) transfer, for an estimate of the
    // time left.
    std::size_t TransferDone() const;
    std::size_t TransferTotal() const { return transferTotal_; }

    // Waits until the running transfer has ended and its end has been handled, serving events
    // (and so the worker's hand-overs) meanwhile; returns at once when none runs. Not from
    // OnProgressReadWrite, which the worker waits for (it then warns and returns).
    void WaitForStop();

    // Memory image file: the 34,816 bytes of Image, no header. LoadImage is true when at least
    // 2048 bytes were read; it then fills Image from the file (the rest with 0xFF). On false
    // (missing, unreadable or shorter file) Image stays as it was. SaveImage is true when all
    // bytes were written; a failed save leaves an existing file as it was (`error`: why, in
    // Russian).
    bool LoadImage(const QString& fileName);
    // The same, with why it is false (Russian: the system's reason, or a file too short).
    bool LoadImage(const QString& fileName, QString* why);
    bool SaveImage(const QString& fileName, QString* error = nullptr) const;

    // Read time-out of each read of the single-shot commands, 400 ms unless set: a search of
    // a line, where most device numbers stay silent, waits less for each.
    void SetSingleShotReadTimeout(int ms);
    int SingleShotReadTimeout() const { return line_.timeouts().readTotalConstant; }
    // While held, the single-shot commands keep the port open from one to the next instead of
    // opening and closing it for each (a search of a line asks hundreds of numbers in a row).
    // Releasing it, a port error and the start of a block transfer close it.
    void HoldPort(bool hold);

    // Single-shot commands; while Busy they return their failure value at once, touching
    // nothing. They may throw devlink::SerialError (see above).
    std::uint8_t ReadDeviceType();            // 0 on any failure
    int SendControlByte(std::uint8_t value);  // answer 0..255, -1 on any failure
    bool BeginAccess(std::uint8_t n);         // control byte 0xC0 + n mod 64, answer n mod 64
    bool EndAccess(std::uint8_t n);           // control byte n, answer 255
    bool SetDeviceClock();                    // true when the analyser echoed
    double ReadDeviceClock();                 // day count (see DeviceClock.h), 0 on any failure

    // Block transfers: words are the first and last address of each range in turn (both
    // inclusive, first <= last <= 34815; an odd last word is ignored). Nothing happens while
    // Busy, for fewer than two words, or when a range is out of order or beyond the image.
    // Otherwise OnStartReadWrite fires, Busy is set and the worker starts; the call returns
    // at once.
    void StartRead(const std::vector<std::uint16_t>& words);
    void StartWrite(const std::vector<std::uint16_t>& words);
    // Asks a running transfer to end after the byte in progress; nothing when not Busy.
    void Stop();

signals:
    // Emitted after OnCompleteReadWrite, when a transfer has fully ended.
    void transferEnded();

protected:
    virtual void DoProgressReadWrite();
    virtual void DoStartReadWrite(bool TheRead);
    virtual void DoCompleteReadWrite(bool Error);
    virtual void DoErrorOpenPort();
    virtual void DoNoAnswerDevice();

private slots:
    void ThreadTerminated();
    void progressHandOver();

private:
    void start(bool read, const std::vector<std::uint16_t>& words);
    devlink::ExchangeResult exchange(std::uint8_t command, const std::vector<QByteArray>& writes, int replyLength);

    devlink::SerialLine line_;
    QByteArray header_;  // address header and command byte of the current single-shot command
    TEEPRWThread* worker_ = nullptr;
    bool busy_ = false;
    bool holdPort_ = false;
    bool starting_ = false;
    int progressDepth_ = 0;
    QString lastOpenError_;
    QString lastTransferError_;
    eep::TransferEnd lastTransferEnd_ = eep::TransferEnd::Done;
    bool lastPortErrorWasWrite_ = false;
    int lastTransferRepeats_ = 0;
    int lastTransferFaults_ = 0;
    int lastTransferVerifications_ = 0;
    int lastTransferUnverified_ = 0;
    double lastHandOverSeconds_ = 0;
    int lastCommandRepeats_ = 0;
    devlink::ExchangeOutcome lastCommandOutcome_ = devlink::ExchangeOutcome::Ok;
    std::size_t transferTotal_ = 0;
    std::size_t transferDone_ = 0;
    // The port and device number that last answered a command: silence from them is worth a
    // repeat, silence from an analyser never heard is reported at once.
    bool heard_ = false;
    QString heardPort_;
    std::uint16_t heardDevice_ = 0;
    // The type byte the analyser last reported there (also memory byte kTypeByteAddress).
    std::optional<std::uint8_t> knownType_;
};
