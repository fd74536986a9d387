// The result record decoder on any reply.
#include "FuzzSupport.h"
#include "MeasurementResult.h"

#include <cmath>

using tarvo::DecodeResult;
using tarvo::TMeasurementResult;
using tarvo::TPollReply;
using tarvo::kPollReplySize;
using tarvo::kPollStatusExpected;
using tarvo::kResultValueCount;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    TPollReply reply;
    const std::uint8_t status = in.byte();
    // First bytes 0 to 199 all become the expected status, so most inputs get past the status
    // check; 200 to 255 go in unchanged.
    reply.Status = status < 200 ? kPollStatusExpected : status;
    const QByteArray bytes = in.take(kPollReplySize);
    // A short input fills only the front of Data.
    std::copy(bytes.begin(), bytes.end(), reply.Data.begin());

    TMeasurementResult result;
    if (DecodeResult(reply, result)) {
        FUZZ_CHECK(reply.Status == kPollStatusExpected);
        for (double v : result.Values)
            FUZZ_CHECK(std::isfinite(v));
        // Indices outside the value range, such as -1, must report not shown; those inside may
        // report either.
        for (int n = -2; n < 40; ++n)
            FUZZ_CHECK(!result.ValueShown(n) || (n >= 0 && n < kResultValueCount));
    } else if (reply.Status != kPollStatusExpected) {
        // A refusal despite the expected status is not checked.
        FUZZ_CHECK(result.ResultFlags == 0 && result.ValueMask == 0 && result.Calibration == 0);
    }
    return 0;
}
