window QMessageBox  500x86 "Восстановление измерений"
QLabel qt_msgboxex_icon_label ""
QLabel qt_msgbox_label "Найдены измерения, не записанные в журнал: #. Добавить их в журнал?"
QDialogButtonBox qt_msgbox_buttonbox
QPushButton  "&Да"
QPushButton  "&Нет"
