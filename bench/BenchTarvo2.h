#pragma once
// Tarvo2's window as the benchmarks open it: Russian figures, one port in the list, a fixed size,
// shown with its first turn of the event loop done.

#include "MainForm.h"

#include <QApplication>
#include <QLocale>

#include <memory>

namespace bench {

inline std::unique_ptr<tarvo::TForm1> showTarvo2(tarvo::TForm1Options o, tarvo::TDialogs* dialogs)
{
    o.dialogs = dialogs;
    o.locale = QLocale(QLocale::Russian, QLocale::Russia);
    o.listPorts = [] { return QStringLiteral("COM1"); };
    auto form = std::make_unique<tarvo::TForm1>(o);
    form->resize(1000, 700);
    form->show();
    QApplication::processEvents();
    return form;
}

}  // namespace bench
