#pragma once
// The tool bar's pictures, drawn by the program itself: 0 new, 1 open, 2 save, 3 print,
// 4 polling off (start), 5 polling on (stop).

#include <QIcon>
#include <QList>

namespace tarvo {

QList<QIcon> MakeToolImages();

}  // namespace tarvo
