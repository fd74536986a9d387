#include "ScreenFit.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace appstart {

QSize FittedWindowSize(QSize wanted, QSize minimum, QSize available)
{
    QSize s = wanted;
    if (available.width() > 0)
        s.setWidth(std::min(s.width(), available.width()));
    if (available.height() > 0)
        s.setHeight(std::min(s.height(), available.height()));
    return s.expandedTo(minimum);
}

void ResizeToScreen(QWidget* w, QSize wanted)
{
    QSize available;
    if (const QScreen* screen = w->screen()) {
        // The frame is not known before the window is shown: window managers add a title bar
        // and a border of a few pixels.
        const int border = std::max(4, w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w));
        const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
        available = screen->availableGeometry().size() - QSize(2 * border, title + 2 * border);
    }
    const QSize minimum = w->minimumSize().expandedTo(w->minimumSizeHint());
    w->resize(FittedWindowSize(wanted, minimum, available));
}

}  // namespace appstart
