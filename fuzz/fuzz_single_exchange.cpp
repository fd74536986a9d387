// The single exchange of the configurator's single-shot commands (identification, control
// byte, clock set and read), fed any reply by a peer on a pseudo-terminal: the real serial
// code receives it, the exchange judges it, and the clock reply is decoded. The read
// time-out is shortened so a short reply costs 150 ms instead of 400 (shorter ones let a
// busy machine's late peer pass for a short reply).
#include "DeviceClock.h"
#include "DeviceFrame.h"
#include "FuzzPeer.h"
#include "SerialLine.h"

#include <memory>
#include <thread>

namespace {

using fuzz::pty;

struct Command {
    std::uint8_t code;
    int payload;  // raw payload bytes after header and command
    int replyLength;
};
constexpr Command kCommands[] = {{8, 0, 5}, {3, 1, 5}, {12, 8, 4}, {13, 0, 20}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    const Command c = kCommands[in.byte() % 4];
    const std::uint8_t flags = in.byte();
    const std::uint16_t device = in.word();
    QByteArray reply = in.take(48);
    const QByteArray header = devlink::requestHeader(device, c.code);
    const QByteArray echo = header.left(4);
    // Most random replies fail on their echo; often put the right one where it belongs.
    if (flags & 1)
        fuzz::placeEcho(&reply, c.replyLength, echo);

    std::vector<QByteArray> writes{header};
    if (c.payload > 0)
        writes.push_back(QByteArray(c.payload, char(0x42)));
    const int requestLength = 5 + c.payload;

    pty->drain();
    std::thread peer([&] {
        if (pty->readExactly(requestLength, std::chrono::milliseconds(2000)).size() == requestLength)
            pty->writeAll(reply);
    });

    devlink::SerialLine line;
    line.setTimeouts({150, 0, 1000, 100});
    const devlink::ExchangeResult r = devlink::singleExchange(line, pty->slavePath(), writes, c.replyLength, echo);
    peer.join();

    FUZZ_CHECK(!line.isOpen());
    FUZZ_CHECK(r.outcome != devlink::ExchangeOutcome::OpenFailed);
    FUZZ_CHECK(r.reply.size() <= c.replyLength);
    const bool complete = reply.size() >= c.replyLength;
    const bool echoRight = complete && reply.mid(c.replyLength - 4, 4) == echo;
    switch (r.outcome) {
    case devlink::ExchangeOutcome::Ok: FUZZ_CHECK(echoRight && r.reply == reply.left(c.replyLength)); break;
    case devlink::ExchangeOutcome::ShortReply: FUZZ_CHECK(!complete); break;
    // A reply with its echo in place is still refused when what came around it shows it is not
    // the analyser's (the request coming back, a second answer behind it, digits that are no
    // nibbles).
    case devlink::ExchangeOutcome::WrongEcho: FUZZ_CHECK(complete); break;
    default: break;
    }
    if (r.outcome == devlink::ExchangeOutcome::Ok && c.code == 13) {
        for (int i = 0; i < c.replyLength - 4; ++i)
            FUZZ_CHECK(devlink::isNibbleByte(std::uint8_t(r.reply[i])));
        const double days = eep::decodeClockReply(reinterpret_cast<const std::uint8_t*>(r.reply.constData()));
        FUZZ_CHECK(days >= 0);
        if (days > 0)
            FUZZ_CHECK(eep::fromDayCount(days).isValid());
    }
    return 0;
}
