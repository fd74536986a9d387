#pragma once
// The polling component of the measurement register: one polling run at a time on a worker
// thread that owns the serial port. Each cycle the worker asks the window what to do
// (OnGetNumber), carries out the exchange the window asked for and hands every accepted reply
// to the window (OnPutResult). Handlers run on the user-interface thread while the worker
// waits, so component and window state need no lock. Slow work a result needs before the next
// exchange (making it durable, say) is left to the worker by DeferFromPutResult.

#include "PollReply.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace devlink {
class SerialLine;
}

// The worker of one polling run. Created by TOpTarvo::Start, parented to the component, which
// deletes it (deleteLater) once its end notification has been handled.
class TOpTarvoThread : public QThread {
    Q_OBJECT
public:
    explicit TOpTarvoThread(const QString& portName, QObject* parent = nullptr);
    ~TOpTarvoThread() override;

    // Creating or configuring the port object failed; the run then ends at once.
    bool SetupFailed = false;
    // Address header followed by the command byte.
    std::array<std::uint8_t, 5> Request{};
    // The worker's copy of the component's command.
    std::uint8_t PollCommand = 0;
    // Filled by Command6 and Command7.
    tarvo::TPollReply Reply;

    // Run on the user-interface thread while the worker waits (bound by TOpTarvo::Start).
    std::function<void()> ErrorOpenPortCall;
    std::function<void()> GetNumberCall;
    std::function<void()> PutResultCall;
    std::function<void()> DeferredDoneCall;
    // Work OnPutResult left for this thread, and whether the window wants to hear when it is
    // done; set while the worker waits for the handler.
    std::function<void()> Deferred;
    bool DeferredDoneWanted = false;

    void SetAddress(std::uint16_t deviceNumber);
    // One exchange each; true when the reply was accepted. Port errors pass to the caller.
    bool Command4();
    bool Command6();
    bool Command7();
    bool Command9();

    void RequestTermination() { terminated_.store(true); }
    bool TerminationRequested() const { return terminated_.load(); }
    // What ended the run early (a port or handler error); empty otherwise. Read after the end.
    QString RunError() const { return runError_; }
    // The system's reason when the port could not be opened; set before ErrorOpenPortCall.
    QString OpenError() const { return openError_; }

protected:
    void run() override;  // the polling loop

private:
    // Runs call on the user-interface thread and waits for it; an exception it throws is
    // carried back and rethrown here.
    void Synchronize(const std::function<void()>& call);
    bool EchoExchange(std::uint8_t command);
    bool LongExchange(std::uint8_t command, int replyLength);
    // Hands the accepted reply to the window, then does the work its handler left here.
    void PutResult();
    void PauseAfterIdleCycle();

    std::unique_ptr<devlink::SerialLine> port_;
    std::atomic<bool> terminated_{false};
    QString runError_;
    QString openError_;
};

class TOpTarvo : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TOpTarvo(QObject* owner = nullptr);
    // When running: detaches the handlers, asks the worker to terminate and waits for its end
    // while serving its synchronised calls. Do not delete the component from inside one of its
    // handlers (use deleteLater).
    ~TOpTarvo() override;

    std::uint16_t DeviceNumber = 0;
    QString Port = QStringLiteral("COM1");
    // Command of the next cycle: 0 (none), 4, 6, 7 or 9.
    std::uint8_t PollCommand = 0;

    TNotifyEvent OnErrorOpenPort;
    TNotifyEvent OnStarting;
    TNotifyEvent OnStoping;
    TNotifyEvent OnGetNumber;
    TNotifyEvent OnPutResult;

    bool Running() const { return running_; }
    // Copy of the worker's Reply, taken just before OnPutResult.
    const tarvo::TPollReply& LastReply() const { return lastReply_; }
    // Why the last run ended early (port or handler error); empty when it was stopped or the
    // port could not be opened. The window takes a non-empty one for a lost line.
    QString LastRunError() const { return lastRunError_; }
    // The system's reason why the last run could not open its port (valid in OnErrorOpenPort
    // and after it); empty when the port was opened.
    QString LastOpenError() const { return lastOpenError_; }

    // Begins a run; does nothing while Running. An error raised by OnStarting reaches the caller
    // after the worker has been started.
    void Start();
    // Asks the worker to end after the cycle under way; returns at once.
    void Stop();
    // Waits until Running is false, serving events (and so the worker's calls) meanwhile.
    // Call it from the user-interface thread, not from inside OnErrorOpenPort, OnGetNumber or
    // OnPutResult (the worker waits for those to return; it then warns and returns at once).
    void WaitForStop();
    // Unassigns all five events, for an owner that is going away.
    void DetachHandlers();
    // Called from OnPutResult: `work` runs on the worker's thread once the handler has returned
    // and before the next exchange, so that a slow disk holds the worker, not the user-interface
    // thread; then `done` (may be empty) runs on the user-interface thread and may change
    // PollCommand. The work is done even when the run is stopped meanwhile; `done` is not called
    // once the handlers are detached. Outside OnPutResult, or with no run, both run at once.
    void DeferFromPutResult(std::function<void()> work, std::function<void()> done);

signals:
    // Emitted after OnStoping, when a run has fully ended.
    void runEnded();

protected:
    virtual void DoErrorOpenPort();
    virtual void DoStarting();
    virtual void DoStoping();
    virtual void DoGetNumber();
    virtual void DoPutResult();
    virtual void DoDeferredDone();
    // Creates the worker of a run (parented to this component).
    virtual TOpTarvoThread* CreateWorker(const QString& portName);

private slots:
    void ThreadTerminated();

private:
    void InWorkerCall(const std::function<void()>& call);

    bool running_ = false;
    int callDepth_ = 0;  // > 0 while one of the worker's calls runs
    bool inPutResult_ = false;
    std::function<void()> deferredDone_;
    TOpTarvoThread* worker_ = nullptr;
    tarvo::TPollReply lastReply_;
    QString lastRunError_;
    QString lastOpenError_;
};
