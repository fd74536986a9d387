window TForm1 Form1 686x481 "Конфигуратор"
QFrame Panel1
QLabel Label4 "Порт"
QComboBox ComboBox1
QLabel Label5 "Прибор"
QSpinBox SpinDevice
QLineEdit qt_spinbox_lineedit
QPushButton btnFindDevices "Найти приборы"
QPushButton btnOpen "Читать из файла"
QPushButton btnSave "Сохранить в файл"
QPushButton btnRead "Читать из прибора"
QPushButton btnWrite "Записать в прибор"
QPushButton btnOperationsLog "Журнал действий…"
QTabWidget PageControl1
QStackedWidget qt_tabwidget_stackedwidget
QWidget TabPrint
TColorStringGrid GridPrint "№ ст" "  Текст" "Параметр"
QWidget qt_scrollarea_viewport
QTableCornerButton  ""
QHeaderView  "№ ст" "  Текст" "Параметр"
QWidget qt_scrollarea_viewport
QHeaderView  "№ ст" "  Текст" "Параметр"
QWidget qt_scrollarea_viewport
QWidget qt_scrollarea_vcontainer
QScrollBar 
QFrame Panel2
QSpinBox SpinEdit1
QLineEdit qt_spinbox_lineedit
QLabel Label1 "пустых строк в начале"
QSpinBox SpinEdit2
QLineEdit qt_spinbox_lineedit
QLabel Label2 "пустых строк в конце"
QSpinBox SpinEdit3
QLineEdit qt_spinbox_lineedit
QLabel Label3 "копий"
QTabBar qt_tabwidget_tabbar "Общие" "Печать" "Внеш.инд" "Измерения" "Блокнот"
QLabel lblVersion "Конфигуратор, версия #.#.#"
