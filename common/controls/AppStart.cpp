/*
 * Prepares a Qt program to run in Russian and checks that what it needs at run time is really
 * there. The translation functions return how many catalogues loaded; that count goes into a
 * StartFacts, which startProblems turns into messages for the user. runSelfCheck prints those
 * messages and, if there are none, shows the window briefly and looks for edit boxes that hold
 * text but draw none of it. Its result serves as an exit code, 0 meaning that nothing was found
 * amiss.
 */
#include "AppStart.h"

#include "ProgramVersion.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStringConverter>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <iterator>

namespace appstart {

namespace {
// qtbase: dialogs and buttons; qtserialport: the system's reasons shown below our messages.
constexpr const char* kCatalogues[] = {"qtbase", "qtserialport"};
}  // namespace

int qtCatalogueCount()
{
    return int(std::size(kCatalogues));
}

// The C locale counts as Russian too, so a system that names no language still gets the Russian
// texts.
bool wantsRussianQtTexts(const QLocale& system)
{
    return system.language() == QLocale::Russian || system.language() == QLocale::C;
}

int installQtTranslations(QCoreApplication& app, const QLocale& system)
{
    if (!wantsRussianQtTexts(system))
        return 0;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    int loaded = 0;
    for (const char* catalogue : kCatalogues) {
        // installTranslator takes no ownership, so the application as parent keeps each translator
        // alive and deletes it at the end.
        auto* translator = new QTranslator(&app);
        if (translator->load(russian, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            app.installTranslator(translator);
            ++loaded;
        } else {
            delete translator;
        }
    }
    return loaded;
}

// Passes the Russian locale instead of the system's, so the language test always holds and a
// result of 0 means that no catalogue was found.
int startInRussian(QCoreApplication& app)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    return installQtTranslations(app, russian);
}

QStringList missingEncodings(const QStringList& encodings)
{
    QStringList missing;
    for (const QString& name : encodings) {
        QStringDecoder decoder(name.toLatin1().constData());
        if (!decoder.isValid())
            missing << name;
    }
    return missing;
}

// Needs a QApplication, for its style. Encodings and SQLite facts are left for the caller to fill
// in; outside Windows no style is asked for, and startProblems then skips that check.
StartFacts commonStartFacts(int cataloguesLoaded)
{
    StartFacts facts;
    facts.cataloguesWanted = qtCatalogueCount();
    facts.cataloguesLoaded = cataloguesLoaded;
    facts.style = QApplication::style()->name();
#ifdef Q_OS_WIN
    facts.wantedStyle = QStringLiteral("windowsvista");
#endif
    return facts;
}

QStringList startProblems(const StartFacts& facts)
{
    QStringList problems;
    if (!facts.missingEncodings.isEmpty())
        problems << QStringLiteral("Нет кодировок: %1.").arg(facts.missingEncodings.join(QStringLiteral(", ")));
    if (facts.cataloguesLoaded < facts.cataloguesWanted)
        problems << QStringLiteral("Не найдены русские тексты Qt (загружено %1 из %2).")
                        .arg(facts.cataloguesLoaded)
                        .arg(facts.cataloguesWanted);
    if (facts.needsSqlite && !facts.sqlDrivers.contains(QStringLiteral("QSQLITE")))
        problems << QStringLiteral("Нет драйвера SQLite для архива измерений.");
    if (!facts.wantedStyle.isEmpty() && facts.style.compare(facts.wantedStyle, Qt::CaseInsensitive) != 0)
        problems << QStringLiteral("Нет стиля окон %1 (используется %2).").arg(facts.wantedStyle, facts.style);
    return problems;
}

int runSelfCheck(QCoreApplication& app, const QString& versionLine, const StartFacts& facts, QWidget& window)
{
    const auto print = [](const QString& line) { ardvik::printToConsole(line); };
    print(versionLine);
    const QStringList problems = startProblems(facts);
    if (!problems.isEmpty()) {
        for (const QString& p : problems)
            print(p);
        return 1;
    }
    window.show();
    QStringList blank;
    // Both calls wait for app.exec() below, so the window is shown before its boxes are grabbed.
    // The explicit quit ends the loop even if closing the window does not.
    QTimer::singleShot(0, &window, [&window, &blank] {
        blank = boxesWithoutText(window);
        window.close();
    });
    QTimer::singleShot(0, &app, [&app] { app.quit(); });
    const int status = app.exec();
    for (const QString& line : blank)
        print(line);
    // Blank boxes turn only a clean exit into 1; another status is returned as it came.
    if (status == 0 && !blank.isEmpty())
        return 1;
    print(status == 0 ? QStringLiteral("Проверка запуска: всё на месте.")
                      : QStringLiteral("Проверка запуска: окно закрылось с кодом %1.").arg(status));
    return status;
}

// Counts pixels strictly nearer to ink than to paper, leaving out columns firstSkipped to
// lastSkipped inclusive. With black on white, grey 100 counts (30000 against 72075) and grey 128
// does not (49152 against 48387). Equal colours give 0.
int inkPixels(const QImage& image, const QColor& ink, const QColor& paper, int firstSkipped, int lastSkipped)
{
    const auto distance = [](QRgb a, QRgb b) {
        const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
        return r * r + g * g + bl * bl;
    };
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb inkRgb = ink.rgb(), paperRgb = paper.rgb();
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((x < firstSkipped || x > lastSkipped) && distance(line[x], inkRgb) < distance(line[x], paperRgb))
                ++count;
    }
    return count;
}

QStringList boxesWithoutText(QWidget& window)
{
    QStringList blank;
    for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
        if (!box->isVisibleTo(&window) || box->text().isEmpty() || box->width() < 8 || box->height() < 8)
            continue;
        // Inside the frame, which the focus colours: the text keeps its margins from it anyway.
        const QRect inside = box->rect().adjusted(3, 3, -3, -3);
        const QImage grabbed = box->grab(inside).toImage();
        // The grab is in device pixels but the caret in logical ones: with the caret at 10 and a
        // scale of 2, columns 18 to 24 are skipped, so a cursor alone does not pass for text.
        const qreal scale = grabbed.devicePixelRatio();
        // The cursor's rectangle is wider than the line drawn, which stands at its middle.
        const int caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() - inside.left();
        const QPalette& colours = box->palette();
        if (inkPixels(grabbed, colours.color(QPalette::Text), colours.color(QPalette::Base),
                      int((caret - 1) * scale), int((caret + 2) * scale)) > 0)
            continue;
        QString name = box->accessibleName();
        // The edit box inside a spin box may have no name of its own, so the spin box's name is
        // reported.
        if (name.isEmpty() && qobject_cast<QAbstractSpinBox*>(box->parentWidget()))
            name = box->parentWidget()->accessibleName();
        if (name.isEmpty())
            name = box->objectName();
        blank << QStringLiteral("Поле ввода «%1» не показывает свой текст «%2».").arg(name, box->text());
    }
    return blank;
}

bool asksForSelfCheck(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--self-check"));
}

}  // namespace appstart
