// ConfigArdvik: the configurator of the Ardvik, Tarvo and Movena analysers.

#include "MainForm.h"
#include "MyConsts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ConfigArdvik"));
    // The text tables live for the whole run and are ready before the window.
    MyConsts::PrintItems();
    MyConsts::IndicatorNames();
    MyConsts::TableHeadA();
    MyConsts::TableHeadB();
    MyConsts::TableHeadC();
    TForm1 window;
    window.show();
    return app.exec();
}
