#include "ScreenFit.h"

#include <QDateEdit>
#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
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

void GiveTitleRoom(QMessageBox& box)
{
    QFont bold = box.font();
    bold.setBold(true);
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    const int need = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 4 * titleBar;
    // The box sizes itself to its layout when shown: a row of that width below everything.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

// A date box as wide as the widest date it can show in its font: its format with the font's
// widest digit in every place (digits are not all as wide in every font), the field's margins
// of 2 pixels on either side and a cursor, and the style's frame and calendar button around.
void FitDateBox(QDateEdit* d)
{
    const QFontMetrics fm(d->font());
    QChar widest = u'0';
    for (char16_t c = u'1'; c <= u'9'; ++c)
        if (fm.horizontalAdvance(QChar(c)) > fm.horizontalAdvance(widest))
            widest = QChar(c);
    QString text = d->displayFormat();
    for (QChar& c : text)
        if (c.isLetter())
            c = widest;
    QStyleOptionComboBox opt;
    opt.initFrom(d);
    opt.editable = true;
    const QSize content(fm.horizontalAdvance(text) + 2 * 2 + 2, fm.height());
    d->setMinimumWidth(d->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, d).width());
}

}  // namespace appstart
