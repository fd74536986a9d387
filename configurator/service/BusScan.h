#pragma once
// A search of a line for analysers: every device number of a range is asked for its type byte
// with a short read time-out, one number per step, so that a window stays responsive and a
// command-line program can show its progress.

#include "EEP.h"
#include "ModelClass.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace cfg {

// A reply of 5 bytes at 9600 baud takes about 6 ms; 40 ms leave room for a slow analyser.
inline constexpr int kScanTimeoutMs = 40;

struct FoundAnalyser {
    std::uint16_t device = 0;
    std::uint8_t type = 0;
    Classification classification;
    bool operator==(const FoundAnalyser&) const = default;
};

class BusScan {
public:
    BusScan(const QString& port, int from, int to, int timeoutMs = kScanTimeoutMs);

    bool atEnd() const { return next_ > to_ || portFailed_; }
    int nextDevice() const { return next_; }
    // Part of the range done, 0..1.
    double fraction() const { return double(next_ - from_) / double(to_ - from_ + 1); }
    // Identifies the next number; the analyser when one answered. May throw devlink::SerialError.
    std::optional<FoundAnalyser> step();
    // The port could not be opened (the search is then at its end), with the system's reason.
    bool portFailed() const { return portFailed_; }
    QString portError() const { return portError_; }

private:
    TEEP eep_;
    int from_;
    int to_;
    int next_;
    bool portFailed_ = false;
    QString portError_;
};

}  // namespace cfg
