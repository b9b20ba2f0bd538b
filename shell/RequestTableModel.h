#pragma once
// The rows of the request view: one answered request per row, the newest at the end, no more
// than a limit; older rows go as new ones come. Sorting and the filter are RequestFilter's.

#include <deque>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include "events/RequestLog.h"

class RequestTableModel : public QAbstractTableModel {
public:
    enum Column { TIME, CLIENT, METHOD, TARGET, STATUS, BYTES, MILLISECONDS, COLUMN_COUNT };
    // What a column sorts by: numbers as numbers, the time as milliseconds since the epoch.
    static constexpr int SORT_ROLE = Qt::UserRole;
    // True for an error status.
    static constexpr int ERROR_ROLE = Qt::UserRole + 1;
    // The PHP messages of the request (a QStringList).
    static constexpr int MESSAGES_ROLE = Qt::UserRole + 2;

    explicit RequestTableModel(int rowLimit, QObject* parent = nullptr);

    // Appends the batch, then lets the oldest rows past the limit go.
    void append(const std::vector<RequestRecord>& batch);
    void clear();
    const RequestRecord& recordAt(int row) const { return rows[static_cast<size_t>(row)].record; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The texts are made once per row: painting and sorting ask for them again and again.
    struct Row {
        RequestRecord record;
        qint64 time;
        QString clock;
        QString client;
        QString method;
        QString target;
        QString milliseconds;
        QStringList messages;
    };
    static Row makeRow(const RequestRecord& record);
    QVariant display(const Row& row, int column) const;
    QVariant sortValue(const Row& row, int column) const;

    int rowLimit;
    std::deque<Row> rows;
    QIcon warningIcon;
};
