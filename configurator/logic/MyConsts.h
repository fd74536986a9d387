#pragma once
// ConfigArdvik's text table: every user-visible text of the configurator, and the five lists
// that the editors are built from. The texts are stored exactly as the analysers' users know them;
// note the Latin capital C in "<ГCО>" and "ГCО" and the Latin "TK".

#include <QString>
#include <QStringList>

namespace MyConsts {

// A text of this table (UTF-8 in the source) as the widgets take it.
inline QString T(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// --- The operations log: events and the names of their fields ---------------------------------
inline constexpr char sLogWrite[] = "Запись в прибор";
inline constexpr char sLogWriteNotStarted[] = "Запись в прибор не начата";
inline constexpr char sLogSnapshotTaken[] = "Снимок прочитан из прибора";
inline constexpr char sLogSnapshotSaved[] = "Снимок сохранён";
inline constexpr char sLogSnapshotNotSaved[] = "Снимок не сохранён";
inline constexpr char sLogClockSet[] = "Время прибора установлено";
inline constexpr char sLogClockNotSet[] = "Время прибора не установлено";
inline constexpr char sFieldDevice[] = "прибор";
inline constexpr char sFieldPort[] = "порт";
inline constexpr char sFieldType[] = "тип";
inline constexpr char sFieldModel[] = "модель";
inline constexpr char sFieldVersion[] = "версия";
inline constexpr char sFieldArea[] = "область";
inline constexpr char sFieldSource[] = "исходный файл";
inline constexpr char sFieldResult[] = "итог";
inline constexpr char sFieldVerified[] = "проверена";
inline constexpr char sFieldFile[] = "файл";
inline constexpr char sFieldClock[] = "время";
inline constexpr char sResultDone[] = "выполнено";
inline constexpr char sResultNotDone[] = "не выполнено";
inline constexpr char sVerifiedYes[] = "да";
inline constexpr char sVerifiedNo[] = "нет";
inline constexpr char sVersionUnread[] = "не прочитана";
inline constexpr char sSourceNone[] = "нет (изменено в окне или прочитано из прибора)";
inline constexpr char sAreaPrint[] = "шаблон печати";
inline constexpr char sAreaExtInd[] = "внешняя индикация";

// --- Window and controls -------------------------------------------------------------------
inline constexpr char sFormCaption[] = "Конфигуратор";
inline constexpr char sGridPrintText[] = "  Текст";  // two leading blanks, as shown
inline constexpr char sGridPrintParam[] = "Параметр";
inline constexpr char sBtnOpen[] = "Читать из файла";
inline constexpr char sBtnSave[] = "Сохранить в файл";
inline constexpr char sBtnRead[] = "Читать из прибора";
inline constexpr char sBtnWrite[] = "Записать в прибор";
inline constexpr char sBtnStop[] = "Остановить";
inline constexpr char sBtnSetTime[] = "Установить время";
inline constexpr char sBtnReadFull[] = "Сделать полный снимок прибора";
inline constexpr char sBtnSaveFull[] = "Сохранить полный снимок";
inline constexpr char sBtnFindDevices[] = "Найти приборы";
inline constexpr char sBtnCompareSnapshots[] = "Сравнить снимки";
inline constexpr char sBtnOperationsLog[] = "Журнал действий…";
inline constexpr char sLabelBlankBefore[] = "пустых строк в начале";  // Label1
inline constexpr char sLabelBlankAfter[] = "пустых строк в конце";    // Label2
inline constexpr char sLabelCopies[] = "копий";                       // Label3
inline constexpr char sLabelPort[] = "Порт";                          // Label4
inline constexpr char sLabelDevice[] = "Прибор";                      // Label5
inline constexpr char sLabelVersion[] = "Версия программы";           // Label6
inline constexpr char sProgramVersion[] = "Конфигуратор, версия %1";  // lblVersion
inline constexpr char sLabelDeviceTime[] = "Время в приборе";         // Label7
inline constexpr char sTabMain[] = "Общие";
inline constexpr char sTabPrint[] = "Печать";
inline constexpr char sTabExtInd[] = "Внеш.инд";
inline constexpr char sTabLastMeas[] = "Измерения";
inline constexpr char sTabPad[] = "Блокнот";
inline constexpr char sGroupExtInd[] = "Настройка внешней индикации";  // GroupBox1
inline constexpr char sGroupMain[] = "Общая информация";               // GroupBox2
inline constexpr char sGridCorner[] = "№ ст";                          // cell (0, 0) of the tables
// Names a screen reader gives the controls that have no caption of their own.
inline constexpr char sAccPrintGrid[] = "Шаблон печати";
inline constexpr char sAccPrintItem[] = "Параметр строки";
inline constexpr char sAccIndicator[] = "Индикатор %1";  // %1: 1 to 4

// --- Table headers set by the table layout itself -----------------------------------------------
inline constexpr char sHeadDate[] = "Дата";
inline constexpr char sHeadTime[] = "Время";

// --- File dialogs (filter names; the patterns are added by the window) -------------------------
inline constexpr char sFilterPrint[] = "файлы для печати";          // *.prn
inline constexpr char sFilterExtInd[] = "файлы внешней индикации";  // *.ind
inline constexpr char sFilterBinary[] = "двоичные файлы";           // *.bin
inline constexpr char sFilterText[] = "текстовые файлы";            // *.txt;*.csv

// --- Messages ------------------------------------------------------------------------------
inline constexpr char sErrorCaption[] = "Ошибка";
inline constexpr char sErrReadFile[] = "Ошибка чтения файла";
inline constexpr char sErrWriteFile[] = "Ошибка записи файла";
inline constexpr char sErrNoAnswer[] = "Прибор не отвечает";
inline constexpr char sErrAborted[] = "Операция прервана";
inline constexpr char sErrUnknownVersion[] = "Не удалось определить версию прибора";
inline constexpr char sErrNotSupported[] = "Версия прибора не поддерживает это действие";
inline constexpr char sInfoTimeSet[] = "Время и дата установлены";
// Beside the gauge after a transfer that needed repeats: the separate faults of the line, then
// the exchanges they made the transfer send again ("Связь неустойчива: сбоев 2, повторено
// обменов 70").
inline constexpr char sLineUnsteady[] = "Связь неустойчива: сбоев %1, повторено обменов %2";
// An error that is no failure of the line reached the window: what the program knows of it.
inline constexpr char sErrInternal[] = "Операция не выполнена из-за внутренней ошибки программы.";
// At start, when this Qt cannot convert a code page the analysers' texts are stored in.
inline constexpr char sErrNoCodePages[] =
    "В этой сборке Qt нет кодовых страниц %1: тексты прибора нельзя ни показать, ни сохранить. "
    "Установите Qt с поддержкой ICU.";
inline constexpr char sParameter[] = "Параметр";
inline constexpr char sNotInThisVersion[] = " не существует в этой версии прибора";

// "Параметр" + " " + item + " не существует в этой версии прибора"
QString ParameterMissingMessage(const QString& item);
// A print template row that no longer fits into the template area together with the trailer.
QString TemplateRowDoesNotFitMessage(int row);

// --- The search of a line (the service window "Найти приборы") ---------------------------
// One found analyser in the list.
inline constexpr char sScanFoundRow[] = "Прибор %1: %2 (байт типа %3, класс %4)";
inline constexpr char sScanCaption[] = "Найти приборы на порту %1";
inline constexpr char sScanBtnFind[] = "Найти";
// Names of the controls for screen readers.
inline constexpr char sScanFromName[] = "Номера приборов с";
inline constexpr char sScanToName[] = "Номера приборов по";
inline constexpr char sScanListName[] = "Найденные приборы";
inline constexpr char sScanPrompt[] = "Укажите номера приборов и нажмите «Найти».";
inline constexpr char sScanBtnChoose[] = "Выбрать";
inline constexpr char sBtnClose[] = "Закрыть";
inline constexpr char sScanFrom[] = "Номера с";
inline constexpr char sScanTo[] = "по";
inline constexpr char sScanBadRange[] = "Первый номер больше последнего.";
inline constexpr char sScanRunning[] = "Поиск...";
inline constexpr char sScanStopped[] = "Поиск остановлен на номере %1. Найдено приборов: %2.";
inline constexpr char sScanNoneFound[] = "Приборы не найдены.";
inline constexpr char sScanFound[] = "Найдено приборов: %1. Выберите прибор.";

// --- The snapshot comparison (the service window "Сравнить снимки") ----------------------
inline constexpr char sCompareCaption[] = "Сравнение снимков";
inline constexpr char sCompareFirstShown[] = "Было: снимок в окне";
inline constexpr char sCompareFirstNone[] = "Было: снимок не выбран";
inline constexpr char sCompareSecondNone[] = "Стало: снимок не выбран";
inline constexpr char sCompareBtnOther[] = "Другой файл...";
inline constexpr char sCompareBtnChoose[] = "Выбрать файл...";
inline constexpr char sCompareTreeName[] = "Отличия снимков";
inline constexpr char sCompareColWhere[] = "Где";
inline constexpr char sCompareColBefore[] = "Было";
inline constexpr char sCompareColAfter[] = "Стало";
inline constexpr char sCompareFirstFile[] = "Было: %1";
inline constexpr char sCompareSecondFile[] = "Стало: %1";
inline constexpr char sCompareChoose[] = "Выберите снимки для сравнения.";
inline constexpr char sCompareOtherModels[] = "Снимки разных моделей: каждый разобран по своему классу.";
inline constexpr char sCompareSame[] = "Снимки совпадают.";
inline constexpr char sCompareDiffCount[] = "Различий: %1.";
// After a ring table row that only one of the snapshots has.
inline constexpr char sCompareAdded[] = " (добавлена)";
inline constexpr char sCompareRemoved[] = " (удалена)";

// --- The five lists, built once on first use and never changed -----------------------------
const QStringList& PrintItems();      // 15: "" , the 13 parameters, "<Конец чека>"
const QStringList& IndicatorNames();  // 12
const QStringList& TableHeadA();      // 13: model classes 3 and 4 without the access flag
const QStringList& TableHeadB();      // 13: model classes 3 and 4 with the access flag
const QStringList& TableHeadC();      // 28: model class 5

inline constexpr int kPrintItemCount = 15;
inline constexpr int kPrintItemEnd = 14;  // "<Конец чека>": ends the template, never stored
inline constexpr int kIndicatorCount = 12;

}  // namespace MyConsts
