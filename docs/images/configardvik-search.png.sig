window cfg::ScanDialog ScanDialog 460x360 "Найти приборы на порту <tmp>/ttyARDVIK"
QSpinBox spinFrom
QLineEdit qt_spinbox_lineedit
QSpinBox spinTo
QLineEdit qt_spinbox_lineedit
QPushButton btnScan "Найти"
QProgressBar gauge
QListWidget listFound "#"
QWidget qt_scrollarea_viewport
QLabel lblStatus "Найдено приборов: #. Выберите прибор."
QPushButton btnChoose "Выбрать"
QPushButton btnClose "Закрыть"
QLabel  "Номера с"
QLabel  "по"
