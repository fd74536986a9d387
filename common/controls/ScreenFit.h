#pragma once
// The size a window opens at on the screen it opens on. Lab computers run small screens at
// large scales (1024×600, 1366×768 at 150 %: 911×512 logical pixels): a window asks for the
// size it looks best at and gets no more than the screen has free.

#include <QSize>

class QDateEdit;
class QMessageBox;
class QWidget;

namespace appstart {

// The size a window opens at: `wanted`, no larger than `available` (the screen's free area less
// the window's frame), and never smaller than `minimum` (a window cannot be made smaller than
// that; it is what the window's layout guarantees to scroll or squeeze to). Each side on its
// own. An empty `available` (no screen known) leaves `wanted` as it is, raised to `minimum`.
QSize FittedWindowSize(QSize wanted, QSize minimum, QSize available);

// Resizes w (a window, its layout already set) to `wanted` fitted to the free area of the
// screen it opens on.
void ResizeToScreen(QWidget* w, QSize wanted);

// Makes box at least as wide as its title needs where window managers draw it: in a bold font
// beside up to three title-bar buttons. A box only as wide as a short question would cut its
// title ("Подтв…дение"). Call it once the box has its title, before it is shown.
void GiveTitleRoom(QMessageBox& box);

// A date box at least as wide as the widest date its format can show in its font (the toolkit's
// own hint leaves the last digit under the calendar button).
void FitDateBox(QDateEdit* d);

}  // namespace appstart
