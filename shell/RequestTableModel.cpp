/*
 * Holds the requests shown in the view as a seven-column table, capped at a row limit with the
 * oldest rows dropped first. Each record is turned into its display texts once, when appended, so
 * data() only picks them. A separate sort role gives numbers for the time, status, bytes and ms
 * columns so they sort by value.
 */
#include "shell/RequestTableModel.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QStyle>

namespace {
// Rows with an error status are red; rows whose script raised messages amber.
const QColor ERROR_COLOR(192, 0, 0);
const QColor MESSAGES_COLOR(176, 96, 0);

// Titles in column order; headerData indexes this array by section, so it must follow the column
// numbers display() uses.
const char* const COLUMN_TITLES[] = {"Time", "Client", "Method", "Target", "Status", "Bytes", "ms"};

QString textOf(const YString& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.length())); }

bool isNumber(int column) {
    return column == RequestTableModel::STATUS || column == RequestTableModel::BYTES ||
           column == RequestTableModel::MILLISECONDS;
}
}

// The warning icon is taken once from the application style, so an application object must exist
// before the model.
RequestTableModel::RequestTableModel(int rowLimit, QObject* parent)
    : QAbstractTableModel(parent), rowLimit(rowLimit),
      warningIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)) {}

RequestTableModel::Row RequestTableModel::makeRow(const RequestRecord& record) {
    Row row{record, 0, {}, textOf(record.client), textOf(record.method), textOf(record.target),
            QString::number(record.milliseconds, 'f', 1), {}};
    // Milliseconds since the epoch are the time column's sort key, because the clock text shows
    // only the time of day and rows from different days would sort out of order by it.
    row.time = std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch()).count();
    row.clock = QDateTime::fromMSecsSinceEpoch(row.time).toString("HH:mm:ss");
    for (const YString& message : record.messages) row.messages << textOf(message);
    return row;
}

void RequestTableModel::append(const std::vector<RequestRecord>& batch) {
    if (batch.empty()) return;
    // Rows that would go again at once are never shown.
    size_t skipped = batch.size() > static_cast<size_t>(rowLimit) ? batch.size() - static_cast<size_t>(rowLimit) : 0;
    int first = static_cast<int>(rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.size() - skipped) - 1);
    for (size_t i = skipped; i < batch.size(); ++i) rows.push_back(makeRow(batch[i]));
    // Insertion and removal are announced separately, each between its own begin and end call, so
    // the filter and the view stay in step.
    endInsertRows();
    int surplus = static_cast<int>(rows.size()) - rowLimit;
    if (surplus <= 0) return;
    beginRemoveRows(QModelIndex(), 0, surplus - 1);
    rows.erase(rows.begin(), rows.begin() + surplus);
    endRemoveRows();
}

void RequestTableModel::clear() {
    // An empty model announces nothing, since a removal of rows 0 to -1 would be invalid.
    if (rows.empty()) return;
    beginRemoveRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
    rows.clear();
    endRemoveRows();
}

int RequestTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int RequestTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant RequestTableModel::data(const QModelIndex& index, int role) const {
    // An index past the rows gives no data rather than reading beyond the vector.
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size())) return {};
    const Row& row = rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return display(row, index.column());
    case SORT_ROLE:
        return sortValue(row, index.column());
    case ERROR_ROLE:
        return row.record.isError();
    case MESSAGES_ROLE:
        return row.messages;
    case Qt::ForegroundRole:
        // An error keeps its red, with or without messages.
        if (row.record.isError()) return ERROR_COLOR;
        if (!row.messages.isEmpty()) return MESSAGES_COLOR;
        return {};
    case Qt::DecorationRole:
        // The warning icon sits only in the time column of rows with messages.
        if (index.column() == TIME && !row.messages.isEmpty()) return warningIcon;
        return {};
    case Qt::ToolTipRole:
        if (!row.messages.isEmpty()) return row.messages.join('\n');
        return {};
    case Qt::TextAlignmentRole:
        if (isNumber(index.column())) return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant RequestTableModel::display(const Row& row, int column) const {
    switch (column) {
    case TIME: return row.clock;
    case CLIENT: return row.client;
    case METHOD: return row.method;
    case TARGET: return row.target;
    case STATUS: return row.record.status;
    case BYTES: return QString::number(row.record.bytes);
    case MILLISECONDS: return row.milliseconds;
    default: return {};
    }
}

// Numbers make 9 sort before 10; the other columns sort by their display text.
QVariant RequestTableModel::sortValue(const Row& row, int column) const {
    switch (column) {
    case TIME: return row.time;
    case STATUS: return row.record.status;
    case BYTES: return static_cast<qulonglong>(row.record.bytes);
    case MILLISECONDS: return row.record.milliseconds;
    default: return display(row, column);
    }
}

QVariant RequestTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT) return {};
    // Only horizontal sections within the column count get titles.
    if (role == Qt::DisplayRole) return COLUMN_TITLES[section];
    if (role == Qt::TextAlignmentRole && isNumber(section)) return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}
