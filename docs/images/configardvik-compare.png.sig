window cfg::SnapshotCompareDialog SnapshotCompareDialog 720x480 "Сравнение снимков"
QLabel lblFirst "Было: снимок в окне"
QLabel lblSecond "Стало: after.bin"
QPushButton btnFirst "Другой файл..."
QPushButton btnSecond "Выбрать файл..."
QLabel lblSummary "Различий: #."
QTreeWidget treeDiff "Где" "Было" "Стало"
QWidget qt_scrollarea_viewport
QHeaderView  "Где" "Было" "Стало"
QWidget qt_scrollarea_viewport
QPushButton btnClose "Закрыть"
