window tarvo::chart::ChartForm ChartForm 1050x560 "График"
QToolButton btnColumns "Показатели"
QComboBox cbMode
QLabel  "Проба:"
QLineEdit edSample
QComboBox cbMatch
QLabel  "Показатель:"
QComboBox cbControlColumn
QLabel  "Границы по первым"
QSpinBox sbBasis
QLineEdit qt_spinbox_lineedit
QPushButton btnReset "Исходный масштаб"
QPushButton btnSave "Сохранить…"
QPushButton btnPrint "Печать"
tarvo::chart::TChartView ChartView
QWidget 
QLabel lbStats "Спирт,%: точек #, среднее #,#, СКО #,#, мин. #,#, макс. #,#"
