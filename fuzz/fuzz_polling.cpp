// The polling exchanges (commands 4, 6, 7 and 9) of a real polling run, fed any reply by a
// peer on a pseudo-terminal. The handlers see a reply only when its length and echo are
// right, and an accepted result record goes to the decoder.
#include "DeviceFrame.h"
#include "FuzzPeer.h"
#include "MeasurementResult.h"
#include "OpTarvo.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

using tarvo::DecodeResult;
using tarvo::TMeasurementResult;
using tarvo::TPollReply;
using tarvo::kLongExtraReplySize;
using tarvo::kPollStatusExpected;
using tarvo::kPollStatusLong;
using tarvo::kResultReplySize;
using tarvo::kShortExtraReplySize;

namespace {

using fuzz::pty;
constexpr std::uint8_t kCommands[] = {4, 6, 7, 9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t command = kCommands[in.byte() % 4];
    const std::uint8_t flags = in.byte();
    const std::uint16_t device = in.word();
    QByteArray reply = in.take(240);
    const devlink::AddressHeader h = devlink::addressHeader(device);
    const QByteArray echo(reinterpret_cast<const char*>(h.data()), 4);
    const int full = command == 6 ? kResultReplySize : command == 7 ? kLongExtraReplySize : 4;
    if ((flags & 1) && reply.size() >= 4) {
        // Sometimes the short form of the extra reply, cut where its echo ends.
        if (command == 7 && (flags & 2) && reply.size() >= kShortExtraReplySize)
            reply.truncate(kShortExtraReplySize);
        fuzz::placeEcho(&reply, full, echo);
    }

    // What the component must accept.
    bool acceptable = false;
    if (command == 4 || command == 9)
        acceptable = reply.size() >= 4 && reply.left(4) == echo;
    else if (reply.size() >= full)
        acceptable = reply.mid(full - 4, 4) == echo;
    else if (command == 7 && reply.size() == kShortExtraReplySize)
        acceptable = reply.right(4) == echo;

    pty->drain();
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        // The first request gets the fuzzer's reply; any later one nothing.
        bool answered = false;
        while (!stop) {
            const QByteArray request = pty->readExactly(5, std::chrono::milliseconds(10));
            if (request.size() == 5 && !answered) {
                pty->writeAll(reply);
                answered = true;
            }
        }
    });

    int puts = 0;
    TOpTarvo comp;
    comp.Port = pty->slavePath();
    int cycle = 0;
    comp.OnGetNumber = [&](QObject*) {
        comp.DeviceNumber = device;
        comp.PollCommand = ++cycle == 1 ? command : 0;
        if (cycle > 1)
            comp.Stop();
    };
    comp.OnPutResult = [&](QObject*) {
        ++puts;
        const TPollReply& r = comp.LastReply();
        if (command == 6) {
            FUZZ_CHECK(r.Status == kPollStatusExpected);
            TMeasurementResult result;
            (void)DecodeResult(r, result);
        } else if (command == 7) {
            FUZZ_CHECK(r.Status == (reply.size() >= kLongExtraReplySize ? kPollStatusLong : kPollStatusExpected));
        }
        comp.PollCommand = 0;
        comp.Stop();
    };
    comp.Start();
    QDeadlineTimer deadline(5000);
    while (comp.Running() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    stop = true;
    peer.join();
    FUZZ_CHECK(!comp.Running());
    FUZZ_CHECK(comp.LastRunError().isEmpty());
    FUZZ_CHECK(puts == (acceptable ? 1 : 0));
    return 0;
}
