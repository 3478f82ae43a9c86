#pragma once

#include "params/Parameters.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// The map as a table, one row a parameter: its whole name, where it goes, its role and why,
// its values in brief, and its lock, which the user checks or clears.
class TParameterTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { kName, kWhere, kRole, kValues, kLock, kColumns };

    using QAbstractTableModel::QAbstractTableModel;

    // The rows of list; isLocked, when given, sets each lock.
    void Show(const ParameterList &list, const std::function<bool(const std::string &)> &isLocked);
    // The parameter's name at row, and whether its lock can change (not for a Command).
    const std::string &NameAt(int row) const { return rows_[std::size_t(row)].name; }
    bool CanLock(int row) const { return !rows_[std::size_t(row)].command; }
    bool IsLocked(int row) const { return rows_[std::size_t(row)].locked; }
    // Sets a row's lock without telling.
    void SetLocked(int row, bool locked);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

signals:
    // The user checked or cleared the lock of the parameter at row.
    void lockChanged(int row, bool locked);

private:
    struct Row
    {
        std::string name;
        QString texts[kLock]; // name, where, role, values as shown
        bool locked = false;
        bool command = false;
    };
    std::vector<Row> rows_;
};

// The rows whose names hold a text (letter case aside) and, unless it is empty, belong to a
// section.
class TParameterFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void Show(const std::string &text, const std::string &section);

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override;

private:
    std::string text_, section_; // the section in lower case
};

} // namespace tessivar
