// Tarvo2, the measurement register of a Tarvo-2 analyser.

#include "AppStart.h"
#include "MainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo2"));
    // Standard dialogs and buttons in Russian, like the rest of the program.
    appstart::installQtTranslations(app);
    tarvo::TForm1 form;
    form.show();
    return app.exec();
}
