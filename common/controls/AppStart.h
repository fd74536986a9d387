#pragma once
// What both programs do at start before their window appears: Qt's own texts (standard
// dialogs, message-box buttons, serial port errors) in Russian, and the check that the code
// pages the program converts with are there.

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace appstart {

// Whether Qt's Russian texts are wanted: the system language is Russian, or none is set
// (the "C" locale of a bare session); a program in Russian should not speak English then.
bool wantsRussianQtTexts(const QLocale& system);

// Installs Qt's Russian translations (from Qt's translations folder) on app when
// wantsRussianQtTexts(system); returns the number of catalogues loaded.
int installQtTranslations(QCoreApplication& app, const QLocale& system = QLocale::system());

// What both programs do first: dates, times and numbers in Russian conventions and Qt's own
// texts (standard dialogs, buttons, file lists) in Russian, whatever the system language is.
int startInRussian(QCoreApplication& app);

// The names among encodings that this Qt cannot convert with; empty when all are there.
QStringList missingEncodings(const QStringList& encodings);

}  // namespace appstart
