#include "OpTarvo.h"

#include "DeviceFrame.h"
#include "SerialLine.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <stdexcept>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// A cycle that exchanged nothing waits this long before the next one, so an idle run does not
// keep a core busy handing calls to the user-interface thread.
constexpr int kIdleCyclePauseMs = 50;
constexpr int kPauseSliceMs = 10;

// The hand-over is ordered by a semaphore inside QtCore, which a race detector cannot see into
// (Debian's Qt is not built for it). These say the same order in this program's own code, where
// it can: what one side wrote before handing over is seen by the other after. Nothing at all
// in an ordinary build.
void handOverRelease([[maybe_unused]] void* at)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(at);
#endif
}

void handOverAcquire([[maybe_unused]] void* at)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(at);
#endif
}

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const devlink::SerialError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

// ---- TOpTarvoThread -------------------------------------------------------------------------

TOpTarvoThread::TOpTarvoThread(const QString& portName, QObject* parent) : QThread(parent)
{
    try {
        port_ = std::make_unique<devlink::SerialLine>();
        port_->setPortName(portName);
        // 9600 baud, odd parity come with the line; reads end after 50 ms + 1 ms per byte.
        port_->setTimeouts(devlink::kPollingTimeouts);
    } catch (...) {
        SetupFailed = true;
    }
}

TOpTarvoThread::~TOpTarvoThread()
{
    // The owner waits for the end before deleting; this only guards against misuse.
    if (isRunning()) {
        RequestTermination();
        wait();
    }
}

void TOpTarvoThread::SetAddress(std::uint16_t deviceNumber)
{
    const devlink::AddressHeader h = devlink::addressHeader(deviceNumber);
    std::copy(h.begin(), h.end(), Request.begin());
}

void TOpTarvoThread::Synchronize(const std::function<void()>& call)
{
    if (!call)
        return;
    std::exception_ptr error;
    // What the worker wrote before the call is seen by the handler, and what the handler wrote
    // (the next command) by the worker after.
    handOverRelease(&error);
    // The thread object lives in the user-interface thread, so the call runs there; nothing
    // thrown by a handler may cross Qt's event loop, hence the catch on that side.
    QMetaObject::invokeMethod(
        this,
        [&] {
            handOverAcquire(&error);
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
            handOverRelease(&error);
        },
        Qt::BlockingQueuedConnection);
    handOverAcquire(&error);
    if (error)
        std::rethrow_exception(error);
}

bool TOpTarvoThread::EchoExchange(std::uint8_t command)
{
    Request[4] = command;
    port_->clearBuffers();
    port_->write(Request.data(), std::int64_t(Request.size()));
    std::array<std::uint8_t, 4> echo{};
    const std::int64_t got = port_->read(echo.data(), std::int64_t(echo.size()));
    return got == 4 && std::equal(echo.begin(), echo.end(), Request.begin());
}

bool TOpTarvoThread::LongExchange(std::uint8_t command, int replyLength)
{
    Request[4] = command;
    Reply.Data.fill(0);
    port_->clearBuffers();
    port_->write(Request.data(), std::int64_t(Request.size()));
    const std::int64_t got = port_->receive(Reply.Data.data(), replyLength);

    if (command == devlink::CmdPollResult)
        Reply.Status = got == tarvo::kResultReplySize ? tarvo::kPollStatusExpected : tarvo::kPollStatusBadLength;
    else if (got == tarvo::kShortExtraReplySize)
        Reply.Status = tarvo::kPollStatusExpected;
    else if (got == tarvo::kLongExtraReplySize)
        Reply.Status = tarvo::kPollStatusLong;
    else
        Reply.Status = tarvo::kPollStatusBadLength;
    if (Reply.Status == tarvo::kPollStatusBadLength)
        return false;
    return std::equal(Request.begin(), Request.begin() + 4, Reply.Data.begin() + (got - 4));
}

bool TOpTarvoThread::Command4()
{
    return EchoExchange(devlink::CmdPollEcho);
}
bool TOpTarvoThread::Command9()
{
    return EchoExchange(devlink::CmdPollAck);
}
bool TOpTarvoThread::Command6()
{
    return LongExchange(devlink::CmdPollResult, tarvo::kResultReplySize);
}
bool TOpTarvoThread::Command7()
{
    return LongExchange(devlink::CmdPollExtra, tarvo::kLongExtraReplySize);
}

void TOpTarvoThread::PutResult()
{
    Synchronize(PutResultCall);
    const std::function<void()> work = std::move(Deferred);
    Deferred = nullptr;
    if (work)
        work();
    if (DeferredDoneWanted) {
        DeferredDoneWanted = false;
        Synchronize(DeferredDoneCall);
    }
}

void TOpTarvoThread::PauseAfterIdleCycle()
{
    for (int slept = 0; slept < kIdleCyclePauseMs && !TerminationRequested(); slept += kPauseSliceMs)
        QThread::msleep(kPauseSliceMs);
}

void TOpTarvoThread::run()
{
    if (SetupFailed)
        return;
    try {
        devlink::CloseGuard closeOnEveryPath(*port_);
        if (!port_->open(&openError_)) {
            Synchronize(ErrorOpenPortCall);
            RequestTermination();
        }
        while (!TerminationRequested()) {
            Synchronize(GetNumberCall);
            bool exchanged = false;
            // Each test sees the command as the previous handler left it, so a handler that
            // turns 6 into 9 gets its command 9 in this same cycle.
            if (PollCommand == devlink::CmdPollEcho) {
                exchanged = true;
                if (Command4())
                    PutResult();
            }
            if (PollCommand == devlink::CmdPollResult) {
                exchanged = true;
                if (Command6())
                    PutResult();
            }
            if (PollCommand == devlink::CmdPollExtra) {
                exchanged = true;
                if (Command7())
                    PutResult();
            }
            if (PollCommand == devlink::CmdPollAck) {
                exchanged = true;
                if (Command9())
                    PutResult();
            }
            if (!exchanged)
                PauseAfterIdleCycle();
        }
    } catch (...) {
        // A port or handler error ends the run; the owner reads why in LastRunError.
        runError_ = describe(std::current_exception());
    }
}

// ---- TOpTarvo -------------------------------------------------------------------------------

TOpTarvo::TOpTarvo(QObject* owner) : QObject(owner) {}

TOpTarvo::~TOpTarvo()
{
    // The owner (the window) may already be half gone: no handler is called from here on.
    DetachHandlers();
    if (running_) {
        Stop();
        WaitForStop();
    }
}

void TOpTarvo::DetachHandlers()
{
    OnErrorOpenPort = nullptr;
    OnStarting = nullptr;
    OnStoping = nullptr;
    OnGetNumber = nullptr;
    OnPutResult = nullptr;
    deferredDone_ = nullptr;
}

void TOpTarvo::DeferFromPutResult(std::function<void()> work, std::function<void()> done)
{
    if (!inPutResult_ || !worker_) {
        if (work)
            work();
        if (done)
            done();
        return;
    }
    // Two pieces of work left by one handler are done in the order they were left.
    if (work) {
        if (worker_->Deferred)
            work = [first = std::move(worker_->Deferred), then = std::move(work)] {
                first();
                then();
            };
        worker_->Deferred = std::move(work);
    }
    if (done) {
        if (deferredDone_)
            done = [first = std::move(deferredDone_), then = std::move(done)] {
                first();
                then();
            };
        deferredDone_ = std::move(done);
        worker_->DeferredDoneWanted = true;
    }
}

TOpTarvoThread* TOpTarvo::CreateWorker(const QString& portName)
{
    return new TOpTarvoThread(portName, this);
}

void TOpTarvo::Start()
{
    if (running_)
        return;
    running_ = true;
    std::exception_ptr startingError;
    try {
        DoStarting();
    } catch (...) {
        startingError = std::current_exception();
    }

    worker_ = CreateWorker(Port);
    deferredDone_ = nullptr;  // left by a run that ended in its work
    connect(worker_, &QThread::finished, this, &TOpTarvo::ThreadTerminated, Qt::QueuedConnection);
    lastOpenError_.clear();
    worker_->ErrorOpenPortCall = [this, worker = worker_] {
        lastOpenError_ = worker->OpenError();
        InWorkerCall([this] { DoErrorOpenPort(); });
    };
    worker_->GetNumberCall = [this] { InWorkerCall([this] { DoGetNumber(); }); };
    worker_->PutResultCall = [this] { InWorkerCall([this] { DoPutResult(); }); };
    worker_->DeferredDoneCall = [this] { InWorkerCall([this] { DoDeferredDone(); }); };
    worker_->start();

    if (startingError)
        std::rethrow_exception(startingError);
}

void TOpTarvo::InWorkerCall(const std::function<void()>& call)
{
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(callDepth_);
    call();
}

void TOpTarvo::Stop()
{
    if (running_ && worker_)
        worker_->RequestTermination();
}

void TOpTarvo::WaitForStop()
{
    if (!running_)
        return;
    if (callDepth_ > 0) {
        // Inside one of the worker's calls the worker cannot end until the call returns.
        qWarning("TOpTarvo::WaitForStop called from a polling handler; not waiting");
        return;
    }
    QEventLoop loop;
    connect(this, &TOpTarvo::runEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

void TOpTarvo::ThreadTerminated()
{
    TOpTarvoThread* worker = worker_;
    worker_ = nullptr;
    if (worker) {
        worker->wait();  // run() has returned; the thread is only finishing
        lastRunError_ = worker->RunError();
        worker->deleteLater();
    }
    running_ = false;
    try {
        DoStoping();
    } catch (...) {
        // Called from the event loop: an error of the handler has nowhere to go.
        qWarning("OnStoping handler failed: %s", qPrintable(describe(std::current_exception())));
    }
    emit runEnded();
}

void TOpTarvo::DoErrorOpenPort()
{
    if (OnErrorOpenPort)
        OnErrorOpenPort(this);
}

void TOpTarvo::DoStarting()
{
    if (OnStarting)
        OnStarting(this);
}

void TOpTarvo::DoStoping()
{
    if (OnStoping)
        OnStoping(this);
}

void TOpTarvo::DoGetNumber()
{
    if (OnGetNumber)
        OnGetNumber(this);
    if (worker_) {
        worker_->SetAddress(DeviceNumber);
        worker_->PollCommand = PollCommand;
    }
}

void TOpTarvo::DoPutResult()
{
    if (!worker_)
        return;
    lastReply_ = worker_->Reply;
    if (OnPutResult) {
        struct InPutResult {
            bool& in;
            explicit InPutResult(bool& flag) : in(flag) { in = true; }
            ~InPutResult() { in = false; }
        } inPutResult(inPutResult_);
        OnPutResult(this);
        if (worker_)
            worker_->PollCommand = PollCommand;
    }
}

void TOpTarvo::DoDeferredDone()
{
    const std::function<void()> done = std::move(deferredDone_);
    deferredDone_ = nullptr;
    if (!done)
        return;
    done();
    if (worker_)
        worker_->PollCommand = PollCommand;
}
