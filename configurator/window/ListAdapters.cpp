/*
 * Links the drop-down lists to the indicator and print functions, which take plain values. A list
 * is recognised by its object name: IndicatorOfList turns it into an index, from which the image
 * address or the place to store follows.
 */
#include "ListAdapters.h"

#include "ExtIndication.h"
#include "MyConsts.h"

#include <QComboBox>

namespace MyConsts {

namespace {

void fillCombo(QComboBox* list, const QStringList& items)
{
    if (!list)
        return;
    list->clear();
    list->addItems(items);
    list->setMaxVisibleItems(int(items.size()));
    list->setCurrentIndex(0);
}

}  // namespace

void FillIndicatorList(QComboBox* list)
{
    fillCombo(list, IndicatorNames());
}

void FillPrintList(QComboBox* list)
{
    fillCombo(list, PrintItems());
}

}  // namespace MyConsts

namespace cfg {

int IndicatorOfList(const QString& listName)
{
    // The position is the indicator number, so the order matters: cmbExtInd3 gives 2, an unknown
    // name -1.
    static const QStringList names = {QStringLiteral("cmbExtInd1"), QStringLiteral("cmbExtInd2"),
                                      QStringLiteral("cmbExtInd3"), QStringLiteral("cmbExtInd4")};
    return int(names.indexOf(listName));
}

void ShowIndicator(QComboBox* list, ImageView image)
{
    // The name must be set before this call.
    const int address = IndicatorAddress(IndicatorOfList(list->objectName()));
    if (address < 0)
        return;
    list->setCurrentIndex(ShowIndicator(image, address));
}

UiMessage StoreIndicator(ImageSpan image, const QComboBox* list, std::uint8_t type)
{
    return StoreIndicator(image, IndicatorOfList(list->objectName()), list->currentIndex(), list->currentText(), type);
}

}  // namespace cfg
