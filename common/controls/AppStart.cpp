/*
 * Puts Qt's own texts into Russian and finds out which encodings this Qt lacks. startInRussian
 * sets the default locale and hands the Russian locale on, so the language test in
 * installQtTranslations passes whatever the system language is.
 */
#include "AppStart.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringConverter>
#include <QTranslator>

namespace appstart {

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
    // qtbase: dialogs and buttons; qtserialport: the system's reasons shown below our messages.
    for (const char* catalogue : {"qtbase", "qtserialport"}) {
        // Owned by app: installTranslator keeps only a pointer, so the object must outlive this
        // call.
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
        // An unknown name gives an invalid decoder, not an error; names are reported in their
        // given order, duplicates included.
        QStringDecoder decoder(name.toLatin1().constData());
        if (!decoder.isValid())
            missing << name;
    }
    return missing;
}

}  // namespace appstart
