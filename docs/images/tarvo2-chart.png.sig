window tarvo::chart::ChartForm ChartForm 900x560 "График"
QWidget 
QToolButton btnColumns "Показатели"
QComboBox cbMode
QWidget 
QLabel  "Показатель:"
QComboBox cbControlColumn
QWidget 
QPushButton btnReset "Исходный масштаб"
QPushButton btnSave "Сохранить…"
QPushButton btnPrint "Печать"
QWidget 
QLabel  "Границы по первым"
QSpinBox sbBasis
QLineEdit qt_spinbox_lineedit
QWidget 
QLabel  "Проба:"
QLineEdit edSample
QComboBox cbMatch
tarvo::chart::TChartView ChartView
QWidget 
QLabel lbStats "Спирт,%: точек #, среднее #,#, СКО #,#, мин. #,#, макс. #,#"
