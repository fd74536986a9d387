// Tarvo2, the measurement register of a Tarvo-2 analyser.

#include "MainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo2"));
    tarvo::TForm1 form;
    form.show();
    return app.exec();
}
