#pragma once
// Turning a decoded result into journal cells, and the pause between two record requests.

#include "MeasurementResult.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo {

// A date or time format without its time-zone part and what set it apart ("HH:mm:ss t",
// "HH:mm:ss (t)" and "HH:mm:ss, t" give "HH:mm:ss").
QString StripTimeZone(const QString& format);
// The locale's short date format and long time format, the latter without a time zone.
QString JournalDateFormat(const QLocale& locale);
QString JournalTimeFormat(const QLocale& locale);

// The cells that a captured result writes into the entry row, as (column, text): date, time
// and calibration always, then the values whose mask bit is set. Date and time come from the
// one clock reading `now`.
std::vector<std::pair<int, QString>> ResultCells(const TMeasurementResult& result, const QDateTime& now,
                                                 const QLocale& locale);

// The window's clocks: the wall clock for the journal, a monotonic one for the pause.
class TClock {
public:
    virtual ~TClock() = default;
    virtual QDateTime Now() const { return QDateTime::currentDateTime(); }
    virtual std::chrono::steady_clock::time_point Monotonic() const { return std::chrono::steady_clock::now(); }
};

// The pause between two record requests. Measured on the monotonic clock, so setting the
// computer's clock back does not stop the requests; before the first record it is over.
class TResultPause {
public:
    static constexpr std::chrono::minutes kLength{2};

    // Whether more than the pause (strictly) has passed since the last record.
    bool Over(std::chrono::steady_clock::time_point now) const { return !last_ || now - *last_ > kLength; }
    void RecordTaken(std::chrono::steady_clock::time_point now) { last_ = now; }
    std::optional<std::chrono::steady_clock::time_point> LastRecordTime() const { return last_; }

private:
    std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace tarvo
