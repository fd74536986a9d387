/*
 * Builds the messages that need an argument and the fixed text lists behind the print editor and
 * the table headings. Each list is a local static, converted from UTF-8 literals on the first
 * call, so every caller shares one constant object. Position carries meaning: print items are
 * stored by index and headings are assigned to columns by index, so inserting or moving an entry
 * changes what existing data shows.
 */
#include "MyConsts.h"

namespace MyConsts {

namespace {

QStringList fromUtf8(std::initializer_list<const char*> texts)
{
    QStringList list;
    list.reserve(qsizetype(texts.size()));
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

}  // namespace

QString ParameterMissingMessage(const QString& item)
{
    // The second constant begins with its own blank, so only the one after the first word is added
    // here.
    return QString::fromUtf8(sParameter) + u' ' + item + QString::fromUtf8(sNotInThisVersion);
}

QString TemplateRowDoesNotFitMessage(int row)
{
    return QString::fromUtf8("Шаблон печати не помещается в память прибора: строка %1 не помещается").arg(row);
}

const QStringList& PrintItems()
{
    // The index is what the template encoding works with. Entry 0 stands for a row without a
    // parameter, and entry 7, "<Температура>", is stored as 7 + 5 = 12.
    static const QStringList items = fromUtf8({
        "",
        "<Измерение>",
        "<Жир>",
        "<Белок>",
        "<Плотность>",
        "<СОМО>",
        "<Доб.вода>",
        "<Температура>",
        "<Лактоза>",
        "<Соли>",
        "<СМО>",
        "<Т.замерзания>",
        "<Ст.гомогенизации>",
        "<Г\x43О>",  // Latin C between the Cyrillic letters, as stored in the analyser's tables
        "<Конец чека>",
    });
    return items;
}

const QStringList& IndicatorNames()
{
    static const QStringList items = fromUtf8({
        "Температура",
        "Жир",
        "СОМО",
        "Плотность",
        "Белок",
        "Доб.вода",
        "Лактоза",
        "Соли",
        "СМО",
        "Т.замерзания",
        "Ст.гомогенизации",
        "Вых.сигнал",
    });
    return items;
}

const QStringList& TableHeadA()
{
    // The values the indicators show, with the output signal moved up behind the added water.
    static const QStringList items = [] {
        const QStringList& names = IndicatorNames();
        // 1 + 6 + 1 + 5 = 13 headings: names 0 to 5, then name 11, then names 6 to 10. The cuts
        // depend on the order in IndicatorNames.
        return QStringList{QString::fromUtf8("№ гр.")} + names.mid(0, 6) + names.mid(11, 1) + names.mid(6, 5);
    }();
    return items;
}

const QStringList& TableHeadB()
{
    static const QStringList items = fromUtf8({
        "№ гр.", "Жир", "Белок", "Лактоза", "Соли", "СМО", "СОМО", "Плотность", "Доб.вода", "Ст.гомогенизации",
        "Т.замерзания", "Температура",
        "Г\x43О",  // Latin C, as in PrintItems
    });
    return items;
}

const QStringList& TableHeadC()
{
    static const QStringList items = fromUtf8({
        "№ гр.",        "Температура",  "Спирт",      "Экстракт",   "Экстр.сахар", "Плотность", "Плотн.сп.",
        "Плотн.экстр.", "Плотн.отн.",   "Спирт об.",  "Экстр.г/кг", "Экстр.г/л",   "Сахар",     "Сахар г/л",
        "ЭНС",          "Д.ст.сбрж.",   "В.ст.сбрж.", "Вид.экстр.", "Доп.1",       "Доп.2",     "Доп.3",
        "Доп.4",        "Калорийность", "Вых.сигнал", "Экстр.вина",
        "TK",  // Latin capitals
        "Доп.5",        "Доп.6",
    });
    return items;
}

}  // namespace MyConsts
