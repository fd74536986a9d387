#pragma once
// What a measurement of the emulated analyser looks like in the journal, so that a test can tell
// which measurement a journal or archive row is.
#include "Emulator.h"
#include "MeasurementResult.h"
#include "ResultCapture.h"
#include "Tarvo2Settings.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

// The value columns a measurement of the emulator gives in the journal, joined by TABs.
inline QString EmulatedValueText(std::uint32_t number, std::uint8_t calibration, const QLocale& locale)
{
    const QByteArray record = emu::makeTarvoRecord(number, calibration, true);
    tarvo::TPollReply reply;
    reply.Status = tarvo::kPollStatusExpected;
    for (int i = 0; i < record.size(); ++i) {
        reply.Data[std::size_t(2 * i)] = std::uint8_t(record[i]) & 0x0F;
        reply.Data[std::size_t(2 * i + 1)] = std::uint8_t(record[i]) >> 4;
    }
    tarvo::TMeasurementResult result;
    if (!tarvo::DecodeResult(reply, result))
        return {};
    QStringList cells(tarvo::kColumnCount);
    for (const auto& [col, text] : tarvo::ResultCells(result, QDateTime::currentDateTime(), locale))
        cells[col] = text;
    return cells.mid(tarvo::kFirstValueColumn).join(u'\t');
}
