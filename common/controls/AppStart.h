#pragma once
// What both programs do at start before their window appears: Qt's own texts (standard
// dialogs, message-box buttons, serial port errors) in Russian, and the check that the code
// pages the program converts with are there.

#include <QLocale>
#include <QString>
#include <QStringList>

class QColor;
class QCoreApplication;
class QImage;
class QWidget;

namespace appstart {

// Whether Qt's Russian texts are wanted: the system language is Russian, or none is set
// (the "C" locale of a bare session); a program in Russian should not speak English then.
bool wantsRussianQtTexts(const QLocale& system);

// How many of Qt's catalogues installQtTranslations loads when it wants Russian texts.
int qtCatalogueCount();

// Installs Qt's Russian translations (from Qt's translations folder) on app when
// wantsRussianQtTexts(system); returns the number of catalogues loaded.
int installQtTranslations(QCoreApplication& app, const QLocale& system = QLocale::system());

// What both programs do first: dates, times and numbers in Russian conventions and Qt's own
// texts (standard dialogs, buttons, file lists) in Russian, whatever the system language is.
int startInRussian(QCoreApplication& app);

// The names among encodings that this Qt cannot convert with; empty when all are there.
QStringList missingEncodings(const QStringList& encodings);

// What a program found at start of the parts it loads at run time, not through its link: a
// copied or installed program lacking one starts all the same and fails later, so --self-check
// asks for them at once (lab IT after an installation, and the installer's test).
struct StartFacts {
    QStringList missingEncodings;  // of those the program converts with
    int cataloguesWanted = 0;      // Qt's Russian catalogues the program asks for
    int cataloguesLoaded = 0;
    QStringList sqlDrivers;        // Qt's SQL drivers found; looked at when needsSqlite
    bool needsSqlite = false;
    QString style;                 // the widget style in use; looked at when wantedStyle is set
    QString wantedStyle;
};

// The facts every program of ours starts with: Qt's catalogues (cataloguesLoaded of
// qtCatalogueCount) and the widget style in use, on Windows the one it should be.
StartFacts commonStartFacts(int cataloguesLoaded);

// Each missing part as a line in Russian; empty when everything is there.
QStringList startProblems(const StartFacts& facts);

// The self-check of an installation: with everything there, runs window (shown, then closed as
// soon as the event loop has started) and returns the loop's status, or 1 when one of its
// editing boxes drew no text (boxesWithoutText, printed); else prints the problems and returns 1
// without showing it. The version line comes first either way.
int runSelfCheck(QCoreApplication& app, const QString& versionLine, const StartFacts& facts, QWidget& window);

// How many pixels of image lie nearer to ink (a text's colour) than to paper (its ground),
// columns firstSkipped..lastSkipped (the text cursor's) left out: none means no text is drawn.
int inkPixels(const QImage& image, const QColor& ink, const QColor& paper, int firstSkipped = -1,
              int lastSkipped = -2);

// The editing boxes of window (line edits, spin boxes' included) that are shown with a text but,
// grabbed as the system paints them, draw none of it, each as a line in Russian; empty when all
// do. A font whose line box the painting measures far taller than the box (as with the face
// Wine puts in place of a missing Tahoma) centres the text above the box, out of sight.
QStringList boxesWithoutText(QWidget& window);

// Whether the command line asks for the self-check (--self-check among the arguments).
bool asksForSelfCheck(const QStringList& arguments);

}  // namespace appstart
