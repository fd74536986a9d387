// The two programs as a user meets them: the real executables on a virtual X server, talking to
// emulated analysers on pseudo-terminals, driven through their own buttons, lists and dialogs by
// the preloaded driver (UiDriver.cpp). The test checks what they show and the files they write.

#include "Emulator.h"
#include "ImageArea.h"
#include "MyConsts.h"
#include "PortList.h"
#include "PrintTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <memory>

namespace {

using MyConsts::T;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// What the driver reported from one run of a program.
struct ProgramRun {
    int exitCode = -1;
    bool finished = false;
    QStringList log;
    QString output;  // the program's own stdout and stderr, for diagnosis

    bool done() const { return log.contains(QStringLiteral("DONE")); }
    QString failure() const
    {
        QStringList lines;
        for (const QString& l : log)
            if (l.startsWith(QStringLiteral("FAIL")) || l.startsWith(QStringLiteral("  visible")))
                lines << l;
        return lines.join(u'\n');
    }
    // Texts of the message boxes answered, in order (line breaks as \n).
    QStringList boxes() const
    {
        QStringList out;
        for (const QString& l : log)
            if (l.startsWith(QStringLiteral("BOX ")))
                out << l.mid(4);
        return out;
    }
    // Cells of a dumped table: (row, column) -> text.
    QMap<std::pair<int, int>, QString> cells(const QString& table) const
    {
        QMap<std::pair<int, int>, QString> out;
        const QString prefix = QStringLiteral("CELL ") + table + u' ';
        for (const QString& l : log) {
            if (!l.startsWith(prefix))
                continue;
            const QStringList parts = l.mid(prefix.size()).split(u' ');
            if (parts.size() < 3)
                continue;
            out[{parts[0].toInt(), parts[1].toInt()}] = l.mid(prefix.size()).section(u' ', 2);
        }
        return out;
    }
    std::string describe() const
    {
        return (QStringLiteral("exit %1, finished %2\n--- driver log:\n%3\n--- program output:\n%4")
                    .arg(exitCode)
                    .arg(finished)
                    .arg(log.join(u'\n'), output))
            .toStdString();
    }
};

class EndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        server = new QProcess;
        // The server picks a free display number itself and tells it on the given descriptor.
        server->start(xvfb,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        QByteArray said;
        while (!said.contains('\n') && server->waitForReadyRead(10000))
            said += server->readAllStandardOutput();
        bool ok = false;
        const int number = said.trimmed().toInt(&ok);
        if (ok)
            display = QStringLiteral(":%1").arg(number);
        else
            serverError = QStringLiteral("Xvfb gave no display number: ")
                + QString::fromLocal8Bit(said + server->readAllStandardError());
    }

    static void TearDownTestSuite()
    {
        if (server) {
            server->terminate();
            if (!server->waitForFinished(5000))
                server->kill();
            server->waitForFinished(5000);
            delete server;
            server = nullptr;
        }
    }

    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "Xvfb is not installed: no virtual X server for the programs";
        ASSERT_FALSE(display.isEmpty()) << serverError.toStdString();
        ASSERT_TRUE(folder.isValid());
    }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    // Starts the program with the driver and the script, and waits for its end.
    ProgramRun runProgram(const QString& program, const QStringList& script, const QStringList& ports,
                          const QStringList& args = {})
    {
        const QString scriptFile = path(QFileInfo(program).fileName() + QStringLiteral(".script"));
        const QString logFile = scriptFile + QStringLiteral(".log");
        writeAll(scriptFile, script.join(u'\n').toUtf8() + '\n');

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));  // the test's server asks for no authorisation
        env.insert(QStringLiteral("LD_PRELOAD"), preload());
#ifdef __SANITIZE_ADDRESS__
        // The toolkit's system libraries (D-Bus, X) keep memory to the end on a real display:
        // leaks are looked for by the offscreen window tests, not here.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
#endif
        env.insert(QStringLiteral("ARDVIK_E2E_SCRIPT"), scriptFile);
        env.insert(QStringLiteral("ARDVIK_E2E_LOG"), logFile);
        env.insert(QString::fromLatin1(devlink::kExtraPortsVariable), ports.join(u':'));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), folder.path());

        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(folder.path());
        p.start(program, args);
        ProgramRun run;
        if (!p.waitForStarted(10000)) {
            run.output = p.errorString();
            return run;
        }
        run.finished = p.waitForFinished(45000);
        if (!run.finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.output = QString::fromLocal8Bit(p.readAll());
        run.log = QString::fromUtf8(readAll(logFile)).split(u'\n', Qt::SkipEmptyParts);
        return run;
    }

    // The driver; in a build with AddressSanitizer its run-time library has to come first.
    static QString preload()
    {
        QString list = QStringLiteral(ARDVIK_E2E_DRIVER);
#ifdef __SANITIZE_ADDRESS__
        const QByteArray maps = readAll(QStringLiteral("/proc/self/maps"));
        for (const QByteArray& line : maps.split('\n')) {
            const qsizetype at = line.indexOf('/');
            if (at >= 0 && line.contains("/libasan.so")) {
                list.prepend(QString::fromLocal8Bit(line.mid(at)) + u' ');
                break;
            }
        }
#endif
        return list;
    }

    static QProcess* server;
    static QString display;
    static QString serverError;
    QTemporaryDir folder;
};

QProcess* EndToEndTest::server = nullptr;
QString EndToEndTest::display;
QString EndToEndTest::serverError;

// ---------------------------------------------------------------------------------------------

TEST_F(EndToEndTest, ConfigArdvikReadsThePrintTemplateAndSavesAFullSnapshot)
{
    emu::Options o;
    o.typeByte = 11;  // a Movena-48 with the access flag: control bytes around the reads
    o.linkPath = path(QStringLiteral("ttyARDVIK"));
    emu::Emulator analyser(o);
    ASSERT_TRUE(analyser.start()) << analyser.errorString().toStdString();
    const QString port = analyser.portPath();
    // A port listed before the analyser's, so that the analyser has to be chosen.
    const QString other = path(QStringLiteral("ttyAAA"));
    const QString snapshot = path(QStringLiteral("snapshot.bin"));

    const QString read = T(MyConsts::sBtnRead);
    const ProgramRun run = runProgram(QStringLiteral(ARDVIK_E2E_CONFIGARDVIK),
                                      {
                                          // A port that is not there: the message with the reason.
                                          QStringLiteral("openlist ComboBox1"),
                                          QStringLiteral("pickitem ComboBox1 ") + other,
                                          QStringLiteral("click btnRead"),
                                          QStringLiteral("answer Ok"),
                                          QStringLiteral("openlist ComboBox1"),
                                          QStringLiteral("pickitem ComboBox1 ") + port,
                                          QStringLiteral("waittext ComboBox1 ") + port,
                                          // Identification and the version; then the other pages show.
                                          QStringLiteral("click btnRead"),
                                          QStringLiteral("waittext btnRead ") + read,
                                          QStringLiteral("tab PageControl1 TabPrint"),
                                          QStringLiteral("click btnRead"),
                                          QStringLiteral("waittext btnRead ") + read,
                                          QStringLiteral("dump GridPrint"),
                                          QStringLiteral("tab PageControl1 TabMain"),
                                          QStringLiteral("click btnReadFull"),
                                          QStringLiteral("waittext btnReadFull ") + T(MyConsts::sBtnReadFull),
                                          QStringLiteral("waitenabled btnSaveFull"),
                                          QStringLiteral("click btnSaveFull"),
                                          QStringLiteral("savefile ") + snapshot,
                                          QStringLiteral("close Form1"),
                                      },
                                      {other, port});
    ASSERT_TRUE(run.done()) << run.failure().toStdString() << "\n" << run.describe();
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.describe();
    EXPECT_EQ(run.boxes().size(), 1);
    EXPECT_TRUE(run.boxes().value(0).startsWith(T("Ошибка открытия порта\\n"))) << run.boxes().value(0).toStdString();

    // The grid shows the analyser's template, row for row.
    const QByteArray memory = analyser.memory();
    const cfg::ImageView image(reinterpret_cast<const std::uint8_t*>(memory.constData()), std::size_t(memory.size()));
    const cfg::PrintTemplate expected = cfg::ShowPrintTemplate(image);
    ASSERT_FALSE(expected.rows.isEmpty());
    const auto shown = run.cells(QStringLiteral("GridPrint"));
    for (int r = 0; r < expected.rows.size(); ++r) {
        EXPECT_EQ(shown.value({r + 1, 1}), expected.rows[r].text) << "row " << r + 1;
        EXPECT_EQ(shown.value({r + 1, 2}), expected.rows[r].parameter) << "row " << r + 1;
    }
    EXPECT_FALSE(shown.value({1, 1}).isEmpty());

    // The snapshot holds the whole memory, byte for byte.
    const QByteArray saved = readAll(snapshot);
    ASSERT_EQ(saved.size(), devlink::kImageSize) << run.describe();
    EXPECT_TRUE(saved == memory) << "the snapshot differs from the analyser's memory";
    // Identification, the access bracket and one request per byte of each read.
    EXPECT_GE(analyser.commandCount(devlink::CmdIdentify), 3u);
    EXPECT_GE(analyser.commandCount(devlink::CmdReadLow) + analyser.commandCount(devlink::CmdReadHigh), 34816u + 1038u);
}

TEST_F(EndToEndTest, Tarvo2CapturesAMeasurementAndSavesTheJournalAtClose)
{
    emu::Options o;
    o.personality = emu::Personality::Tarvo2;
    o.measurementIntervalSec = 0;  // one measurement, waiting at start
    o.linkPath = path(QStringLiteral("ttyTARVO"));
    emu::Emulator analyser(o);
    ASSERT_TRUE(analyser.start()) << analyser.errorString().toStdString();
    const QString port = analyser.portPath();

    // The program keeps its settings and journal in its own folder when it may write there:
    // it runs from a folder of its own, so nothing of the build tree is touched.
    const QString programDir = path(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(programDir));
    const QString program = QDir(programDir).filePath(QStringLiteral("Tarvo2"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ARDVIK_E2E_TARVO2), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(QStringLiteral(ARDVIK_E2E_TARVO2))));

    const ProgramRun run =
        runProgram(program,
                   {
                       // The default port COM1 is not there: the message with the reason.
                       QStringLiteral("click btnOpr"), QStringLiteral("answer Ok"), QStringLiteral("openmenu btnOpr"),
                       QStringLiteral("pickaction MenuPort ") + port,
                       QStringLiteral("click btnOpr"),           // polling on
                       QStringLiteral("waitcell MainGrid 1 2"),  // the row's date
                       QStringLiteral("dump MainGrid"), QStringLiteral("close Form1"),
                       QStringLiteral("answer Yes"),  // save the journal
                   },
                   {port});
    ASSERT_TRUE(run.done()) << run.failure().toStdString() << "\n" << run.describe();
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.describe();
    ASSERT_EQ(run.boxes().size(), 2);
    EXPECT_TRUE(run.boxes()[0].startsWith(T("Ошибка открытия порта\\n"))) << run.boxes()[0].toStdString();
    EXPECT_EQ(run.boxes()[1], T("Сохранить данные?"));
    EXPECT_GE(analyser.commandCount(devlink::CmdPollResult), 1u);
    EXPECT_GE(analyser.commandCount(devlink::CmdPollAck), 1u);  // the measurement was acknowledged

    // The journal beside the settings holds the row the window showed.
    // One line per row, the empty entry row last.
    const QByteArray journal = readAll(QDir(programDir).filePath(T("Новый.txt")));
    const QStringList lines = QString(QStringDecoder("windows-1251").decode(journal)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << journal.constData();
    EXPECT_EQ(lines[1], QString(30, u'\t'));
    EXPECT_TRUE(lines[2].isEmpty());
    const QStringList fields = lines[0].split(u'\t');
    ASSERT_EQ(fields.size(), 31);
    const auto shown = run.cells(QStringLiteral("MainGrid"));
    for (int col = 1; col <= 31; ++col)
        EXPECT_EQ(fields[col - 1], shown.value({1, col})) << "column " << col;
    EXPECT_FALSE(fields[1].isEmpty());  // date
    EXPECT_FALSE(fields[4].isEmpty());  // the first value

    // The settings were written there too, with the port the user chose; nothing went to the
    // per-user folder.
    const QByteArray settings = readAll(QDir(programDir).filePath(QStringLiteral("Tarvo2.Ini")));
    EXPECT_TRUE(settings.contains("COM=" + port.toLocal8Bit() + "\r\n")) << settings.left(200).constData();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("config/Tarvo2"))));
}

// A file given on the command line, as the desktop gives it through the entry's %f, opens as
// Open would: a journal in Tarvo2 (a file that is no journal told, the journal of the last run
// kept); a print template in ConfigArdvik on its page.
TEST_F(EndToEndTest, TheProgramsOpenAFileGivenOnTheCommandLine)
{
    const QString programDir = path(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(programDir));
    const QString program = QDir(programDir).filePath(QStringLiteral("Tarvo2"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ARDVIK_E2E_TARVO2), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(QStringLiteral(ARDVIK_E2E_TARVO2))));
    QStringEncoder cp1251("windows-1251");
    const QString journal = path(QStringLiteral("Смена 1.txt"));
    writeAll(journal,
             cp1251(QStringLiteral("Пиво\t02.01.2027\t09:00:00\t1\t20,00") + QString(26, u'\t') + QStringLiteral("\r\n")
                    + QString(30, u'\t') + QStringLiteral("\r\n")));
    const QString notes = path(QStringLiteral("заметки.txt"));
    writeAll(notes, cp1251(QStringLiteral("Купить реактивы\r\n")));

    ProgramRun run =
        runProgram(program, {QStringLiteral("dump MainGrid"), QStringLiteral("close Form1")}, {}, {journal});
    ASSERT_TRUE(run.done()) << run.failure().toStdString() << "\n" << run.describe();
    EXPECT_TRUE(run.boxes().isEmpty()) << run.describe();
    EXPECT_EQ(run.cells(QStringLiteral("MainGrid")).value({1, 1}), QStringLiteral("Пиво")) << run.describe();

    run = runProgram(program,
                     {QStringLiteral("answer Ok"), QStringLiteral("dump MainGrid"), QStringLiteral("close Form1")}, {},
                     {notes});
    ASSERT_TRUE(run.done()) << run.failure().toStdString() << "\n" << run.describe();
    ASSERT_EQ(run.boxes().size(), 1) << run.describe();
    EXPECT_EQ(run.boxes()[0],
              T("Файл не открыт: он не похож на журнал Тарво-2\\n") + notes
                  + T("\\nэто не журнал Тарво-2: ни в одной строке нет 31 поля, разделённого табуляцией"));
    EXPECT_EQ(run.cells(QStringLiteral("MainGrid")).value({1, 1}), QStringLiteral("Пиво"))
        << "the last run's journal stays";
    EXPECT_EQ(readAll(notes), cp1251(QStringLiteral("Купить реактивы\r\n")));

    // A template: copies, the printer's commands, one line of text, the end of the receipt.
    QByteArray prn = QByteArray("\x01\x1b\x74\x11\x1b\x64\x02\x00\x01", 9)
        + QStringEncoder("IBM866")(QStringLiteral("Проба")) + "\r\n"
        + QByteArray("\x1b\x64\x03\x1d\x56\x01\x00\x00", 8);
    prn.append(QByteArray(1038 - prn.size(), '\0'));
    const QString prnFile = path(QStringLiteral("шаблон.prn"));
    writeAll(prnFile, prn);
    run = runProgram(QStringLiteral(ARDVIK_E2E_CONFIGARDVIK),
                     {QStringLiteral("dump GridPrint"), QStringLiteral("close Form1")}, {}, {prnFile});
    ASSERT_TRUE(run.done()) << run.failure().toStdString() << "\n" << run.describe();
    EXPECT_TRUE(run.boxes().isEmpty()) << run.describe();
    EXPECT_EQ(run.cells(QStringLiteral("GridPrint")).value({1, 1}), QStringLiteral("Проба")) << run.describe();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
