// ardvik-sample-files FOLDER: writes Tarvo2's file formats as the register writes them, from
// measurements the emulator makes, at fixed times, so that the same program makes the same bytes:
//   journal.txt     a journal of three measurements and an entry row with a sample name typed ahead
//   recovery.rec    the recovery file of that journal, its last line cut off as by a power cut
//   Tarvo2.Ini      the default settings file after a close has written its settings

#include "CaptureRecovery.h"
#include "DeviceFrame.h"
#include "Emulator.h"
#include "IniPlus.h"
#include "JournalFile.h"
#include "ResultCapture.h"
#include "Tarvo2Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kMeasurements = 3;

tarvo::TMeasurementResult measurement(int number)
{
    // The record as the analyser sends it (nibble pairs), read back by the register's decoder.
    const QByteArray record = emu::makeTarvoRecord(std::uint32_t(number), 1, true);
    tarvo::TPollReply reply;
    reply.Status = tarvo::kPollStatusExpected;
    for (int i = 0; i < record.size(); ++i) {
        const auto pair = devlink::encodeDataByte(std::uint8_t(record[i]));
        reply.Data[std::size_t(2 * i)] = pair[0];
        reply.Data[std::size_t(2 * i + 1)] = pair[1];
    }
    tarvo::TMeasurementResult result;
    if (!tarvo::DecodeResult(reply, result))
        std::fprintf(stderr, "ardvik-sample-files: measurement %d does not decode\n", number);
    return result;
}

QStringList row(const tarvo::TMeasurementResult& result, const QDateTime& at, const QString& sample)
{
    QStringList cells(tarvo::kColumnCount);
    cells[tarvo::kSampleColumn] = sample;
    for (const auto& [col, text] : tarvo::ResultCells(result, at, QLocale(QLocale::Russian, QLocale::Russia)))
        cells[col] = text;
    return cells;
}

QString rowText(const QStringList& cells)
{
    return cells.mid(1).join(QLatin1Char('\t'));
}

bool fail(const QString& what)
{
    std::fprintf(stderr, "ardvik-sample-files: %s\n", what.toLocal8Bit().constData());
    return false;
}

bool writeAll(const QString& folder)
{
    const QDateTime first(QDate(2026, 3, 7), QTime(9, 5, 12));
    std::vector<tarvo::TMeasurementResult> results;
    std::vector<QStringList> rows;
    for (int n = 1; n <= kMeasurements; ++n) {
        results.push_back(measurement(n));
        rows.push_back(row(results.back(), first.addSecs(7 * 60 * (n - 1)), QStringLiteral("Проба %1").arg(n)));
    }
    // The entry row: a sample name typed before its measurement came.
    QStringList entry(tarvo::kColumnCount);
    entry[tarvo::kSampleColumn] = QStringLiteral("Проба %1").arg(kMeasurements + 1);
    rows.push_back(entry);
    QString error;
    if (!tarvo::WriteJournalFile(QDir(folder).filePath(QStringLiteral("journal.txt")), rows, &error))
        return fail(error);

    // The recovery file: every row kept, the first two acknowledged; then a fourth measurement
    // whose line the power cut tore.
    QTemporaryDir scratch;
    tarvo::TCaptureRecovery recovery(scratch.path());
    if (!recovery.SetJournal(QStringLiteral("/home/lab/Tarvo2/Новый.txt")))
        return fail(QStringLiteral("the recovery file is held by another"));
    for (int i = 0; i < kMeasurements; ++i) {
        const QString key = tarvo::RecordKey(results[std::size_t(i)]);
        if (!recovery.AppendRow(key, rowText(rows[std::size_t(i)]), &error))
            return fail(error);
        if (i < 2 && !recovery.NoteAcknowledged(key))
            return fail(QStringLiteral("no acknowledgement noted"));
    }
    const qint64 whole = QFileInfo(recovery.Path()).size();
    const tarvo::TMeasurementResult fourth = measurement(kMeasurements + 1);
    if (!recovery.AppendRow(tarvo::RecordKey(fourth), rowText(row(fourth, first.addSecs(30 * 60), QString())), &error))
        return fail(error);
    QFile file(recovery.Path());
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QByteArray bytes = file.readAll();
    bytes.truncate(whole + (bytes.size() - whole) / 2);
    recovery.Release();
    QFile out(QDir(folder).filePath(QStringLiteral("recovery.rec")));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        return fail(out.errorString());

    // The settings file: the program's default, then what a close writes.
    const QString ini = QDir(folder).filePath(tarvo::kSettingsFileName);
    QFile::remove(ini);
    if (!tarvo::SaveResourceToFile(tarvo::kDefaultSettingsType, tarvo::kDefaultSettingsName, ini))
        return fail(QStringLiteral("the default settings file is not written"));
    TIniPlus settings(ini);
    tarvo::CloseSettings close;
    close.port = QStringLiteral("/dev/ttyUSB0");
    close.journalName = QStringLiteral("Новый.txt");
    close.deviceNumber = 5;
    close.shown.fill(true);
    close.shown[7] = close.shown[12] = false;  // two columns hidden
    if (!tarvo::WriteCloseSettings(settings, close) || !settings.UpdateFile())
        return fail(settings.ErrorString());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fputs("usage: ardvik-sample-files FOLDER\n", stderr);
        return 2;
    }
    if (!QDir().mkpath(args[1]))
        return fail(QStringLiteral("no folder ") + args[1]), 1;
    return writeAll(args[1]) ? 0 : 1;
}
