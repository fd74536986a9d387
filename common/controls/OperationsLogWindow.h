#pragma once
// "Журнал действий": the operations log of one day, newest first, a date box choosing the day.
// It only shows what ardvik::ReadOpLogDay reads; the same window serves both programs.

#include <QDate>
#include <QDialog>
#include <QString>

class QDateEdit;
class QLabel;
class QTableWidget;

namespace ardvik {

class OperationsLogWindow : public QDialog {
    Q_OBJECT
public:
    // `folder`: the log's folder; `today`: the day shown first.
    OperationsLogWindow(QString folder, QDate today, QWidget* parent = nullptr);

    QDateEdit* DayBox = nullptr;
    QTableWidget* Lines = nullptr;
    QLabel* Summary = nullptr;

    // Reads the chosen day again (the log may have grown).
    void Reload();
    // Chooses the day and reads it.
    void ShowDay(QDate day);

private:
    QString folder_;
};

}  // namespace ardvik
