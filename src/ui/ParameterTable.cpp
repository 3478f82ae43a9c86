/*
 * Turns a parameter list into table rows and narrows them by name and section. Show copies what a
 * row displays into rows_ in list order, so a source row number is also the parameter's place in
 * the list. A lock changes in two ways: setData is the view's way and emits lockChanged, while
 * SetLocked is the program's way and tells the views alone. The filter looks at names and not at
 * locks, so changing a lock does not alter which rows pass.
 */
#include "ParameterTable.h"

#include "UiText.h"

namespace tessivar {

// The rows hold copies, so nothing here refers to list after the call. The model reset around the
// change makes views drop the indexes they held into the old rows.
void TParameterTableModel::Show(const ParameterList &list,
                                const std::function<bool(const std::string &)> &isLocked)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(list.size());
    // An entry that is set is the index of another parameter in list, whose name goes to RoleText;
    // an unset one gives it an empty name.
    const std::vector<std::optional<std::size_t>> earlier = EarlierSharing(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &[name, p] = list[i];
        Row &row = rows_.emplace_back();
        row.name = name;
        row.command = p->Role == ParameterRole::Command;
        // A Command is locked whatever isLocked would say. With an empty isLocked the other rows
        // start unlocked.
        row.locked = row.command || (isLocked && isLocked(name));
        row.texts[kName] = ToUiText(name);
        row.texts[kWhere] = QString::fromStdString(p->Target.Text());
        // A plain Sound parameter says why too: no rule made it anything else.
        const std::string reason = p->RoleReason.empty() && p->Role == ParameterRole::Sound
                                       ? "nothing marks it as setup or a command"
                                       : p->RoleReason;
        row.texts[kRole] = ToUiText(
            RoleText(p->Role, reason, earlier[i] ? list[*earlier[i]].first : std::string()));
        row.texts[kValues] = QString::fromStdString(ValuesInBrief(*p));
    }
    endResetModel();
}

void TParameterTableModel::SetLocked(int row, bool locked)
{
    // A row out of range raises here; a negative one turns into a huge index and raises too.
    Row &r = rows_.at(std::size_t(row));
    if (r.command || r.locked == locked)
        return;
    r.locked = locked;
    const QModelIndex cell = index(row, kLock);
    // Views repaint the check box, but lockChanged is not emitted, so a caller copying a lock into
    // the model does not hear its own change.
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

int TParameterTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and a cell has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TParameterTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant TParameterTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size())
        return {};
    const Row &row = rows_[std::size_t(index.row())];
    // The lock column is answered completely in this branch, since texts has entries just for the
    // four columns before kLock and must not be indexed with it.
    if (index.column() == kLock) {
        if (role == Qt::CheckStateRole)
            return row.locked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::ToolTipRole)
            return row.command ? QStringLiteral("A Command is never sent: it stays locked")
                               : QStringLiteral("Randomize and Mutate leave a locked parameter "
                                                "alone");
        return {};
    }
    // The tooltip repeats the cell's text, for a column too narrow to show it whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return row.texts[index.column()];
    return {};
}

QVariant TParameterTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    static const char *const titles[kColumns] = {"Name", "Where it goes", "Role and why", "Values",
                                                 "Lock"};
    static const char *const tips[kColumns] = {
        "The parameter's whole name; a section comes before \": \"",
        "What it sends: a controller, a 14-bit pair, or an NRPN",
        "Sound parameters are randomized; Setup ones start locked; a Command is never sent. "
        "Why it got its role follows",
        "The values it may take", "Locked parameters are left alone"};
    if (section < 0 || section >= kColumns)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(titles[section]);
    if (role == Qt::ToolTipRole)
        return QString::fromLatin1(tips[section]);
    return {};
}

Qt::ItemFlags TParameterTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == kLock) {
        f |= Qt::ItemIsUserCheckable;
        // Without the enabled flag the view greys the box and ignores clicks on it.
        if (rows_[std::size_t(index.row())].command)
            f &= ~Qt::ItemIsEnabled;
    }
    return f;
}

bool TParameterTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != kLock || role != Qt::CheckStateRole)
        return false;
    Row &row = rows_.at(std::size_t(index.row()));
    // Qt::Checked is 2, so both 0 and the partial state 1 count as unlocked.
    const bool locked = value.toInt() == Qt::Checked;
    if (row.command || row.locked == locked)
        return false;
    row.locked = locked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit lockChanged(index.row(), locked);
    return true;
}

void TParameterFilter::Show(const std::string &text, const std::string &section)
{
    text_ = text;
    // Lowered once here, so filterAcceptsRow lowers just the row's side of the comparison.
    section_ = LowerIniText(section);
    invalidateRowsFilter();
}

bool TParameterFilter::filterAcceptsRow(int row, const QModelIndex &) const
{
    // The cast needs the source model to be a TParameterTableModel. The row given is a source row,
    // as NameAt wants.
    const auto *model = static_cast<const TParameterTableModel *>(sourceModel());
    const std::string &name = model->NameAt(row);
    return NameHolds(name, text_) &&
           (section_.empty() || LowerIniText(SectionOf(name)) == section_);
}

} // namespace tessivar
