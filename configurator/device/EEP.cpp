#include "EEP.h"

#include "SystemReason.h"

#include "MemoryMap.h"

#include "DeviceClock.h"
#include "DeviceMessages.h"
#include "EEPRWThread.h"
#include "SafeSave.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <algorithm>

TEEP::TEEP(QObject* owner) : QObject(owner)
{
    line_.setTimeouts(devlink::kSingleShotTimeouts);
    ClockSource = [] { return QDateTime::currentDateTime(); };
}

TEEP::~TEEP()
{
    if (!worker_)
        return;
    // The owner is probably going away: nothing may reach its handlers any more.
    DetachHandlers();
    worker_->requestTermination();
    WaitForStop();
}

void TEEP::WaitForStop()
{
    if (!worker_)
        return;
    if (progressDepth_ > 0) {
        // The worker waits for the progress handler to return, so it cannot end meanwhile.
        qWarning("TEEP::WaitForStop called from a progress handler; not waiting");
        return;
    }
    // The worker cannot end while a progress hand-over waits for this thread, so events are
    // served until ThreadTerminated has run and released it.
    QEventLoop loop;
    connect(this, &TEEP::transferEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

std::size_t TEEP::TransferDone() const
{
    return worker_ ? worker_->done() : transferDone_;
}

QString TEEP::LastTransferMessage() const
{
    return eep::transferFailureMessage(lastTransferEnd_, lastTransferError_, lastPortErrorWasWrite_);
}

QString TEEP::LastCommandMessage() const
{
    // A port that did not open and an analyser that did not answer are told by their events.
    if (lastCommandOutcome_ == devlink::ExchangeOutcome::WrongEcho)
        return eep::transferFailureMessage(eep::TransferEnd::Garbled, QString());
    return {};
}

QString TEEP::LastCommandFailure(const QString& otherwise) const
{
    if (const QString why = LastCommandMessage(); !why.isEmpty())
        return why;
    if (lastCommandOutcome_ == devlink::ExchangeOutcome::ShortReply)
        return eep::transferFailureMessage(eep::TransferEnd::Silent, QString());
    return otherwise;
}

void TEEP::progressHandOver()
{
    ++progressDepth_;
    try {
        DoProgressReadWrite();
    } catch (...) {
        --progressDepth_;
        throw;
    }
    --progressDepth_;
}

void TEEP::DetachHandlers()
{
    OnProgressReadWrite = nullptr;
    OnCompleteReadWrite = nullptr;
    OnStartReadWrite = nullptr;
    OnErrorOpenPort = nullptr;
    OnNoAnswerDevice = nullptr;
}

// ---- Events -------------------------------------------------------------------------------

void TEEP::DoProgressReadWrite()
{
    if (OnProgressReadWrite)
        OnProgressReadWrite(this);
}

void TEEP::DoStartReadWrite(bool TheRead)
{
    if (OnStartReadWrite)
        OnStartReadWrite(this, TheRead);
}

void TEEP::DoCompleteReadWrite(bool Error)
{
    if (OnCompleteReadWrite)
        OnCompleteReadWrite(this, Error);
}

void TEEP::DoErrorOpenPort()
{
    if (OnErrorOpenPort)
        OnErrorOpenPort(this);
}

void TEEP::DoNoAnswerDevice()
{
    if (OnNoAnswerDevice)
        OnNoAnswerDevice(this);
}

// ---- Image file -----------------------------------------------------------------------------

bool TEEP::LoadImage(const QString& fileName)
{
    QString why;
    return LoadImage(fileName, &why);
}

bool TEEP::LoadImage(const QString& fileName, QString* why)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = ardvik::russianSystemReason(file.errorString());
        return false;
    }
    // Read in full before touching Image, so a short or unreadable file leaves it intact.
    QByteArray bytes(devlink::kImageSize, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            *why = ardvik::russianSystemReason(file.errorString());
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got < devlink::kLowAreaSize) {
        *why = QStringLiteral("файл не похож на снимок прибора: в нём %1 байт, а в снимке не меньше %2")
                   .arg(got)
                   .arg(devlink::kLowAreaSize);
        return false;
    }
    Image.fill(0xFF);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), got, Image.begin());
    return true;
}

bool TEEP::SaveImage(const QString& fileName, QString* error) const
{
    // Whole or not at all, also for a writable file in a folder that may not be written.
    const QByteArray bytes(reinterpret_cast<const char*>(Image.data()), qsizetype(Image.size()));
    QString why;
    const bool saved = ardvik::SaveFileSafely(fileName, bytes, &why);
    if (error)
        *error = why;
    return saved;
}

// ---- Single-shot commands -------------------------------------------------------------------

devlink::ExchangeResult TEEP::exchange(std::uint8_t command, const std::vector<QByteArray>& writes, int replyLength)
{
    // Repeats after silence only for an analyser that has answered on this port before.
    devlink::RepeatPolicy policy{devlink::kMaxRepeats, heard_ && heardPort_ == Port && heardDevice_ == DeviceNumber};
    lastCommandRepeats_ = 0;
    lastCommandOutcome_ = devlink::ExchangeOutcome::Ok;
    devlink::ExchangeResult r;
    if (!holdPort_) {
        r = devlink::singleExchange(line_, Port, writes, replyLength, header_.left(4), policy);
    } else if (!line_.isOpen() && (line_.setPortName(Port), !line_.open(&r.openError))) {
        r.outcome = devlink::ExchangeOutcome::OpenFailed;
    } else {
        try {
            r = devlink::exchangeOnOpenLine(line_, writes, replyLength, header_.left(4), policy);
        } catch (...) {
            line_.close();
            throw;
        }
    }
    lastCommandRepeats_ = r.repeats;
    lastCommandOutcome_ = r.outcome;
    if (r.outcome == devlink::ExchangeOutcome::Ok) {
        if (!heard_ || heardPort_ != Port || heardDevice_ != DeviceNumber)
            knownType_.reset();
        heard_ = true;
        heardPort_ = Port;
        heardDevice_ = DeviceNumber;
    } else if (r.reply.isEmpty()) {
        heard_ = false;
        knownType_.reset();
    }
    if (r.outcome == devlink::ExchangeOutcome::OpenFailed) {
        lastOpenError_ = r.openError;
        DoErrorOpenPort();
    } else if (r.outcome == devlink::ExchangeOutcome::ShortReply && command != devlink::CmdControl) {
        // A control byte without an answer only gives its failure value.
        DoNoAnswerDevice();
    }
    return r;
}

std::uint8_t TEEP::ReadDeviceType()
{
    if (busy_)
        return 0;
    header_ = devlink::requestHeader(DeviceNumber, devlink::CmdIdentify);
    std::vector<QByteArray> pieces;
    for (char b : header_)
        pieces.emplace_back(1, b);  // written byte by byte
    const auto r = exchange(devlink::CmdIdentify, pieces, 5);
    if (r.outcome != devlink::ExchangeOutcome::Ok)
        return 0;
    const auto type = std::uint8_t(r.reply.at(0));
    // Memory holds the same byte: a byte a transfer can ask for knowing the answer.
    if (type != 0)
        knownType_ = type;
    return type;
}

void TEEP::HoldPort(bool hold)
{
    holdPort_ = hold;
    if (!hold)
        line_.close();
}

void TEEP::SetSingleShotReadTimeout(int ms)
{
    devlink::Timeouts t = line_.timeouts();
    t.readTotalConstant = ms;
    line_.setTimeouts(t);
}

int TEEP::SendControlByte(std::uint8_t value)
{
    if (busy_)
        return -1;
    header_ = devlink::requestHeader(DeviceNumber, devlink::CmdControl);
    QByteArray request = header_;
    request.append(char(value));
    const auto r = exchange(devlink::CmdControl, {request}, 5);
    if (r.outcome != devlink::ExchangeOutcome::Ok)
        return -1;
    return std::uint8_t(r.reply.at(0));
}

bool TEEP::BeginAccess(std::uint8_t n)
{
    const int code = n % 64;
    const int answer = SendControlByte(std::uint8_t(0xC0 + code));
    return answer >= 0 && answer == code;
}

bool TEEP::EndAccess(std::uint8_t n)
{
    return SendControlByte(n) == 255;
}

bool TEEP::SetDeviceClock()
{
    if (busy_)
        return false;
    // One reading of the clock, so date, time and weekday cannot straddle midnight.
    const QDateTime now = ClockSource ? ClockSource() : QDateTime::currentDateTime();
    const auto payload = eep::clockPayload(now);
    header_ = devlink::requestHeader(DeviceNumber, devlink::CmdSetClock);
    const QByteArray clockBytes(reinterpret_cast<const char*>(payload.data()), int(payload.size()));
    const auto r = exchange(devlink::CmdSetClock, {header_, clockBytes}, 4);
    return r.outcome == devlink::ExchangeOutcome::Ok;
}

double TEEP::ReadDeviceClock()
{
    if (busy_)
        return 0;
    header_ = devlink::requestHeader(DeviceNumber, devlink::CmdReadClock);
    const auto r = exchange(devlink::CmdReadClock, {header_}, eep::kClockDigitBytes + 4);
    if (r.outcome != devlink::ExchangeOutcome::Ok)
        return 0;
    return eep::decodeClockReply(reinterpret_cast<const std::uint8_t*>(r.reply.constData()));
}

// ---- Block transfers ------------------------------------------------------------------------

void TEEP::StartRead(const std::vector<std::uint16_t>& words)
{
    start(true, words);
}

void TEEP::StartWrite(const std::vector<std::uint16_t>& words)
{
    start(false, words);
}

void TEEP::start(bool read, const std::vector<std::uint16_t>& words)
{
    if (busy_ || starting_ || words.size() < 2)
        return;
    // A range out of order or beyond the image would overrun the buffers: refuse the list.
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        if (words[i] > words[i + 1] || words[i + 1] >= devlink::kImageSize)
            return;
    }

    // The start handler still sees Busy false, but already the size of the transfer (for the
    // time left); it must not start another transfer meanwhile.
    std::size_t total = 0;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2)
        total += std::size_t(words[i + 1] - words[i]) + 1;
    transferTotal_ = total;
    transferDone_ = 0;
    starting_ = true;
    DoStartReadWrite(read);
    starting_ = false;
    busy_ = true;
    lastTransferError_.clear();
    lastTransferEnd_ = eep::TransferEnd::Done;
    lastPortErrorWasWrite_ = false;
    lastTransferRepeats_ = 0;
    lastTransferFaults_ = 0;
    lastTransferVerifications_ = 0;
    line_.close();  // a held port would keep the worker from opening it

    auto* worker = new TEEPRWThread(Port, read, words, DeviceNumber);
    const bool heard = heard_ && heardPort_ == Port && heardDevice_ == DeviceNumber;
    worker->setAnalyserHeard(heard);
    worker->setAnchor(heard ? knownType_ : std::nullopt);
    worker_ = worker;
    transferTotal_ = worker->total();
    transferDone_ = 0;
    connect(worker, &QThread::finished, this, &TEEP::ThreadTerminated, Qt::QueuedConnection);
    // The worker waits while the handler runs here.
    connect(worker, &TEEPRWThread::progress, this, &TEEP::progressHandOver, Qt::BlockingQueuedConnection);

    if (!read) {
        std::size_t position = 0;
        for (const auto& r : worker->ranges()) {
            const std::size_t count = std::size_t(r.last - r.first) + 1;
            std::copy_n(Image.begin() + r.first, count, worker->data().begin() + qsizetype(position));
            position += count;
        }
    }
    worker->start();
}

void TEEP::Stop()
{
    if (busy_ && worker_)
        worker_->requestTermination();
}

void TEEP::ThreadTerminated()
{
    TEEPRWThread* worker = worker_;
    if (!worker)
        return;
    const bool failed = worker->failed();
    if (worker->isRead() && !failed) {
        std::size_t position = 0;
        for (const auto& r : worker->ranges()) {
            const std::size_t count = std::size_t(r.last - r.first) + 1;
            std::copy_n(worker->data().begin() + qsizetype(position), count, Image.begin() + r.first);
            position += count;
        }
    }
    // A write over the type byte changed it: known again only as written, and only when the
    // write went through.
    if (const auto at = worker->positionOf(devlink::kTypeByteAddress); at && !worker->isRead()) {
        const std::uint8_t written = worker->data()[*at];
        knownType_ = failed || written == 0 ? std::nullopt : std::optional(written);
    }
    lastTransferError_ = worker->errorText();
    lastTransferEnd_ = worker->end();
    lastPortErrorWasWrite_ = worker->portErrorWasWrite();
    lastTransferRepeats_ = worker->repeats();
    lastTransferFaults_ = worker->faultEvents();
    lastTransferVerifications_ = worker->verifications();
    lastTransferUnverified_ = worker->unverifiedCheckpoints();
    lastHandOverSeconds_ = worker->handOverSeconds();
    transferDone_ = worker->done();
    // Release the worker before the completion handler, which may start the next transfer. The run has returned; wait()
    // only covers the thread's exit.
    worker_ = nullptr;
    worker->wait();
    delete worker;

    busy_ = false;
    // Announced even when the completion handler throws, so that WaitForStop returns.
    struct EndAnnouncer {
        TEEP* eep;
        ~EndAnnouncer() { emit eep->transferEnded(); }
    } announcer{this};
    DoCompleteReadWrite(failed);
}
