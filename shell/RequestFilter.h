#pragma once
// Sorting and filtering of the request view. A filter text matches the method, target, client or
// status anywhere, without regard to case; a status class ("4xx", "5xx", ...) keeps only the rows
// of that class; an empty text keeps every row. Rows that arrive later are filtered as well.

#include <QSortFilterProxyModel>

class RequestFilter : public QSortFilterProxyModel {
public:
    explicit RequestFilter(QObject* parent = nullptr);

    void setFilterText(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString text;
    // 1 to 5 for a status class, 0 for plain text.
    int statusClass = 0;
};
