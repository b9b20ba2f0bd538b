/*
 * Decides which request rows the view shows and sorts them by the model's sort role. The text is
 * trimmed and checked for a status class once, when it is set, and each row is then tested against
 * that text.
 */
#include "shell/RequestFilter.h"

#include "shell/RequestTableModel.h"

namespace {
// "4xx" (any case) gives 4; anything else 0.
int statusClassOf(const QString& text) {
    // Only a leading digit from 1 to 5 can start a class, so "6xx" or "4x" stays plain text.
    if (text.size() != 3 || text[0] < '1' || text[0] > '5') return 0;
    if (text.mid(1).compare("xx", Qt::CaseInsensitive) != 0) return 0;
    return text[0].digitValue();
}
}

RequestFilter::RequestFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(RequestTableModel::SORT_ROLE);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void RequestFilter::setFilterText(const QString& newText) {
    text = newText.trimmed();
    statusClass = statusClassOf(text);
    // Tests every row again against the new text.
    invalidateRowsFilter();
}

bool RequestFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (text.isEmpty()) return true;
    const QAbstractItemModel* rows = sourceModel();
    auto value = [&](int column) { return rows->index(sourceRow, column, sourceParent).data(); };
    // A class compares hundreds: status 404 gives 404 / 100 = 4 and is kept for "4xx".
    if (statusClass != 0) return value(RequestTableModel::STATUS).toInt() / 100 == statusClass;
    for (int column : {RequestTableModel::METHOD, RequestTableModel::TARGET, RequestTableModel::CLIENT, RequestTableModel::STATUS})
        if (value(column).toString().contains(text, Qt::CaseInsensitive)) return true;
    return false;
}
