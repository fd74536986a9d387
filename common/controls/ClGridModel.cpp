/*
 * Keeps each row's text as one string plus the end offsets of its cells, so a grid of many rows
 * needs no string per cell. A column past the last offset reads as empty, which is why trailing
 * empty cells take no room and added columns touch no row. The model wraps changes of size in Qt's
 * begin and end calls, and changes of content go out through cellsChanged, which also tells the
 * headers when a fixed row or column is concerned.
 */
#include "ClGridModel.h"

#include <algorithm>

// ---------------------------------------------------------------- TGridRow

TGridRow::TGridRow(const QStringList& cells)
{
    // The cells ab, empty, c, empty give the text abc and the offsets 2, 2, 3, 3; the last offset
    // equals the one before it and is dropped, leaving 2, 2, 3.
    qsizetype total = 0;
    for (const QString& c : cells)
        total += c.size();
    text_.reserve(total);
    ends_.reserve(cells.size());
    for (const QString& c : cells) {
        text_ += c;
        ends_.push_back(std::uint32_t(text_.size()));
    }
    // Trailing empty cells need no offsets.
    while (!ends_.empty() && (ends_.size() == 1 ? ends_.back() == 0 : ends_.back() == ends_[ends_.size() - 2]))
        ends_.pop_back();
    if (ends_.empty())
        text_ = QString();
}

TGridRow::TGridRow(QString&& line, QChar sep, int colCount)
{
    // The line goes when this returns; the row keeps exactly sized copies, so a grid of many
    // rows holds no slack and leaves no holes behind.
    const QString in = std::move(line);
    if (colCount <= 0 || in.isEmpty())
        return;
    // With the separator ; and 3 columns, a;;b gives the offsets 1, 1, 2 and the text ab. With 2
    // columns the scan stops at the second separator, and once the empty second cell is dropped
    // only a remains.
    std::vector<std::uint32_t> ends;
    ends.reserve(std::size_t(colCount));
    const QChar* s = in.constData();
    const qsizetype n = in.size();
    qsizetype stop = n;
    std::uint32_t length = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] != sep) {
            ++length;
            continue;
        }
        ends.push_back(length);
        if (int(ends.size()) == colCount) {
            stop = i;
            break;
        }
    }
    // The last cell has no separator after it. When the scan stopped early that cell was already
    // counted, and the rest of the line is ignored.
    if (stop == n)
        ends.push_back(length);
    while (!ends.empty() && (ends.size() == 1 ? ends.back() == 0 : ends.back() == ends[ends.size() - 2]))
        ends.pop_back();
    if (ends.empty())
        return;
    text_ = QString(qsizetype(ends.back()), Qt::Uninitialized);
    QChar* d = text_.data();
    for (qsizetype i = 0, out = 0; out < text_.size() && i < stop; ++i)
        if (s[i] != sep)
            d[out++] = s[i];
    ends_.assign(ends.begin(), ends.end());
}

QStringView TGridRow::cell(int col) const
{
    if (col < 0 || std::size_t(col) >= ends_.size())
        return {};
    const std::uint32_t start = col == 0 ? 0 : ends_[col - 1];
    return QStringView(text_).mid(start, ends_[col] - start);
}

void TGridRow::setCell(int col, QStringView text)
{
    if (col < 0)
        return;
    if (std::size_t(col) >= ends_.size()) {
        if (text.isEmpty())
            return;
        // The cells between the old end and col come into being empty: their offsets all equal the
        // text length.
        ends_.resize(col + 1, std::uint32_t(text_.size()));
    }
    const std::uint32_t start = col == 0 ? 0 : ends_[col - 1];
    const std::uint32_t oldLen = ends_[col] - start;
    text_.replace(start, oldLen, text.data(), text.size());
    // Later cells move by the change in length. For the text abcd with offsets 2, 2, 4, writing
    // xyz into cell 1 gives abxyzcd and 2, 5, 7.
    const std::int64_t delta = std::int64_t(text.size()) - std::int64_t(oldLen);
    if (delta != 0)
        for (std::size_t i = col; i < ends_.size(); ++i)
            ends_[i] = std::uint32_t(std::int64_t(ends_[i]) + delta);
    if (std::size_t(col) + 1 == ends_.size() && text.isEmpty()) {
        // Keep the offsets only up to the last non-empty cell.
        while (!ends_.empty() && (ends_.size() == 1 ? ends_.back() == 0 : ends_.back() == ends_[ends_.size() - 2]))
            ends_.pop_back();
        if (ends_.empty())
            text_ = QString();
    }
}

void TGridRow::truncate(int colCount)
{
    if (colCount < 0)
        colCount = 0;
    if (std::size_t(colCount) >= ends_.size())
        return;
    if (colCount == 0) {
        clear();
        return;
    }
    // Cells left empty at the new end may keep their offsets; cell() reads them as empty either
    // way.
    ends_.resize(colCount);
    text_.truncate(ends_.back());
}

void TGridRow::clear()
{
    text_ = QString();
    ends_.clear();
    ends_.shrink_to_fit();
}

// ---------------------------------------------------------------- TStringGridModel

TStringGridModel::TStringGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int TStringGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows();
}

int TStringGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount_;
}

QVariant TStringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return cell(index.column(), index.row()).toString();
}

bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // setCell sends the change signals. The result is true even when the text was the same and
    // nothing was sent.
    setCell(index.column(), index.row(), value.toString());
    return true;
}

QVariant TStringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // The headers show the fixed row (above) and the fixed column (left).
    if (orientation == Qt::Horizontal)
        return fixedRows_ > 0 ? cell(section, 0).toString() : QString();
    return fixedCols_ > 0 ? cell(0, section).toString() : QString();
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editing_ && index.row() >= fixedRows_ && index.column() >= fixedCols_ && colEditable(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

void TStringGridModel::setRows(int count)
{
    count = std::max(count, 0);
    const int old = rows();
    if (count > old) {
        beginInsertRows({}, old, count - 1);
        data_.resize(count);
        endInsertRows();
    } else if (count < old) {
        beginRemoveRows({}, count, old - 1);
        data_.resize(count);
        endRemoveRows();
    }
}

void TStringGridModel::setCols(int count)
{
    count = std::max(count, 0);
    const int old = colCount_;
    if (count > old) {
        beginInsertColumns({}, old, count - 1);
        colCount_ = count;
        endInsertColumns();
    } else if (count < old) {
        beginRemoveColumns({}, count, old - 1);
        colCount_ = count;
        // Cut now, or the old texts would reappear if the columns were added again. The read-only
        // marks go for the same reason, so a column added later starts out editable.
        for (TGridRow& r : data_)
            r.truncate(count);
        if (readOnlyCols_.size() > std::size_t(count))
            readOnlyCols_.resize(count);
        endRemoveColumns();
    }
}

void TStringGridModel::setFixed(int fixedCols, int fixedRows)
{
    fixedCols_ = fixedCols;
    fixedRows_ = fixedRows;
    if (colCount_ > 0)
        emit headerDataChanged(Qt::Horizontal, 0, colCount_ - 1);
    if (rows() > 0)
        emit headerDataChanged(Qt::Vertical, 0, rows() - 1);
}

QStringView TStringGridModel::cell(int col, int row) const
{
    if (row < 0 || row >= rows() || col < 0 || col >= colCount_)
        return {};
    return data_[row].cell(col);
}

void TStringGridModel::setCell(int col, int row, const QString& text)
{
    if (row < 0 || row >= rows() || col < 0 || col >= colCount_)
        return;
    TGridRow& r = data_[row];
    if (r.cell(col) == text)
        return;
    r.setCell(col, text);
    cellsChanged(col, row, col, row);
}

void TStringGridModel::setRowCells(int row, const QStringList& cells, int firstCol)
{
    if (row < 0 || row >= rows() || firstCol < 0 || firstCol >= colCount_)
        return;
    TGridRow& r = data_[row];
    const int last = std::min<int>(colCount_ - 1, firstCol + int(cells.size()) - 1);
    // True when cells fills the whole row exactly; the row is then built in one go instead of
    // moving text for each cell. Otherwise, with 4 columns, firstCol 2 and 3 items, last is 3 and
    // the third item is ignored.
    if (firstCol == 0 && last == int(cells.size()) - 1 && last + 1 >= colCount_) {
        r = TGridRow(cells);
    } else {
        for (int c = firstCol; c <= last; ++c)
            r.setCell(c, cells[c - firstCol]);
    }
    // An empty list gives last = firstCol - 1: nothing was written and nothing is sent.
    if (last >= firstCol)
        cellsChanged(firstCol, row, last, row);
}

QStringList TStringGridModel::rowCells(int row) const
{
    QStringList out;
    if (row < 0 || row >= rows())
        return out;
    out.reserve(colCount_);
    for (int c = 0; c < colCount_; ++c)
        out.append(data_[row].cell(c).toString());
    return out;
}

// An empty cell still gets its separator: a, empty, b joined by ; gives a;;b, the form the
// TGridRow constructor for a line takes apart. Column bounds outside the grid are clipped, and a
// range that ends up empty gives an empty string.
QString TStringGridModel::joinRow(int row, int firstCol, int lastCol, QStringView sep) const
{
    QString out;
    firstCol = std::max(firstCol, 0);
    lastCol = std::min(lastCol, colCount_ - 1);
    if (row < 0 || row >= rows())
        return out;
    for (int c = firstCol; c <= lastCol; ++c) {
        if (c > firstCol)
            out += sep;
        out += data_[row].cell(c);
    }
    return out;
}

// Shared by replaceRows and replaceGridRows; make turns one input item into a TGridRow and gives
// up the item's content. With 5 rows, firstRow 1 and 3 new rows, rows 1 to 4 are removed and 1 to
// 3 inserted, giving 4. A firstRow past the end appends.
template <typename Rows, typename Make>
void TStringGridModel::replaceFrom(int firstRow, Rows&& rows, Make make)
{
    firstRow = std::clamp(firstRow, 0, this->rows());
    // Remove and insert rather than reset, so that the views keep their column layout.
    if (firstRow < this->rows()) {
        beginRemoveRows({}, firstRow, this->rows() - 1);
        data_.resize(firstRow);
        endRemoveRows();
    }
    if (rows.empty())
        return;
    beginInsertRows({}, firstRow, firstRow + int(rows.size()) - 1);
    data_.reserve(firstRow + rows.size());
    for (auto& row : rows)
        data_.push_back(make(row));  // frees the input as it goes
    endInsertRows();
}

void TStringGridModel::replaceRows(int firstRow, std::vector<QStringList>&& rows)
{
    replaceFrom(firstRow, rows, [this](QStringList& cells) {
        if (cells.size() > colCount_)
            cells.resize(colCount_);
        TGridRow row(cells);
        cells = QStringList();
        return row;
    });
}

void TStringGridModel::replaceGridRows(int firstRow, std::vector<TGridRow>&& rows)
{
    replaceFrom(firstRow, rows, [this](TGridRow& row) {
        // These rows were built by the caller and may hold more columns than the grid now has.
        row.truncate(colCount_);
        return std::move(row);
    });
}

void TStringGridModel::appendRow(const QStringList& cells)
{
    const int r = rows();
    beginInsertRows({}, r, r);
    if (cells.size() > colCount_)
        data_.emplace_back(cells.mid(0, colCount_));
    else
        data_.emplace_back(cells);
    endInsertRows();
}

void TStringGridModel::clearCells(int left, int top, int right, int bottom)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, colCount_ - 1);
    bottom = std::min(bottom, rows() - 1);
    if (left > right || top > bottom)
        return;
    for (int r = top; r <= bottom; ++r) {
        TGridRow& row = data_[r];
        if (left == 0 && right == colCount_ - 1) {
            row.clear();
        } else {
            // From the right, so that removing a cell does not move the text of others that are
            // about to be cleared.
            for (int c = right; c >= left; --c)
                row.setCell(c, QStringView());
        }
    }
    cellsChanged(left, top, right, bottom);
}

void TStringGridModel::setColEditable(int col, bool on)
{
    if (col < 0)
        return;
    if (readOnlyCols_.size() <= std::size_t(col)) {
        // Columns past the end of the list count as editable, so it only grows when one is made
        // read-only.
        if (on)
            return;
        readOnlyCols_.resize(col + 1, false);
    }
    readOnlyCols_[col] = !on;
}

bool TStringGridModel::colEditable(int col) const
{
    return col < 0 || std::size_t(col) >= readOnlyCols_.size() || !readOnlyCols_[col];
}

void TStringGridModel::cellsChanged(int left, int top, int right, int bottom)
{
    emit dataChanged(index(top, left), index(bottom, right), {Qt::DisplayRole, Qt::EditRole});
    // The headers draw the fixed cells and listen for headerDataChanged, not dataChanged; without
    // this a changed header text would stay unpainted.
    if (fixedRows_ > 0 && top == 0)
        emit headerDataChanged(Qt::Horizontal, left, right);
    if (fixedCols_ > 0 && left == 0)
        emit headerDataChanged(Qt::Vertical, top, bottom);
}
