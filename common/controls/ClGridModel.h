#pragma once
// Cell storage and item model behind TColorStringGrid.
//
// A journal may hold 100,000 rows of 32 columns, so a row is kept as one string with the
// cells' end offsets instead of one string object per cell: a row costs two allocations
// whatever its column count, and an empty row none at all.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <vector>

// One grid row: the cells' texts back to back and where each cell ends. Cells past the end
// of `ends` are empty, so rows that were never written stay empty and cheap.
class TGridRow {
public:
    TGridRow() = default;
    explicit TGridRow(const QStringList& cells);
    // A row from its cells joined by `sep` (column 0 first); cells from colCount on are dropped.
    // The line's own buffer becomes the row's text, so no string is made per cell.
    TGridRow(QString&& line, QChar sep, int colCount);

    QStringView cell(int col) const;
    void setCell(int col, QStringView text);
    void truncate(int colCount);  // drops cells at col >= colCount
    void clear();
    bool isEmpty() const { return ends_.empty(); }

private:
    QString text_;
    std::vector<std::uint32_t> ends_;
};

// The grid's model: model row and column are the grid's row and column, fixed ones included
// (the view hides the fixed ones and shows them in its headers).
class TStringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TStringGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int rows() const { return int(data_.size()); }
    int cols() const { return colCount_; }
    void setRows(int count);
    void setCols(int count);
    void setFixed(int fixedCols, int fixedRows);
    int fixedRows() const { return fixedRows_; }
    int fixedCols() const { return fixedCols_; }

    // Out-of-range cells read as empty and ignore writes.
    QStringView cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    void setRowCells(int row, const QStringList& cells, int firstCol);
    QStringList rowCells(int row) const;
    QString joinRow(int row, int firstCol, int lastCol, QStringView sep) const;
    void replaceRows(int firstRow, std::vector<QStringList>&& rows);
    void replaceGridRows(int firstRow, std::vector<TGridRow>&& rows);
    void appendRow(const QStringList& cells);
    void clearCells(int left, int top, int right, int bottom);

    // In-place editing: allowed when switched on, for non-fixed cells of editable columns.
    void setEditing(bool on) { editing_ = on; }
    bool editing() const { return editing_; }
    void setColEditable(int col, bool on);
    bool colEditable(int col) const;

private:
    void cellsChanged(int left, int top, int right, int bottom);
    template <typename Rows, typename Make>
    void replaceFrom(int firstRow, Rows&& rows, Make make);

    std::vector<TGridRow> data_;  // one per row
    int colCount_ = 0;
    int fixedRows_ = 0;
    int fixedCols_ = 0;
    bool editing_ = false;
    std::vector<bool> readOnlyCols_;
};
