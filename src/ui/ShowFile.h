#pragma once

#include "core/ValueSet.h"
#include "params/Parameters.h"

#include <QDialog>
#include <QFrame>
#include <QMenu>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QVBoxLayout;

namespace tessivar {

class TParameterFilter;
class TParameterTableModel;

// One parameter's panel in the viewer: its name, its kind, the values it may take and
// whether it is locked.
class TParameterFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TParameterFrame(QWidget *parent = nullptr);

    void SetParamName(const std::string &text);
    void SetParamType(int kind);
    void SetValues(const ValueSet &values);
    // Shows where parameter goes on the wire ("Controller 74", "NRPN 1234") and, for a wide
    // one, its possible values in place of what SetValues showed.
    void SetParameter(const TParameterObject &parameter);
    // Shows the role after where the parameter goes, with why it has it ("Setup: sustain
    // pedal, controller 64") and the earlier parameter it shares its controller or NRPN with,
    // if any. A Command's box is checked and cannot be changed: it is never sent.
    void SetRole(ParameterRole role, const std::string &reason = {},
                 const std::string &sharedWith = {});
    // Checks the box without reporting a change.
    void SetLocked(bool locked);
    bool IsLocked() const;
    // Whether its box can change: not for a Command.
    bool CanLock() const;

signals:
    // The user checked or cleared the box.
    void lockChanged(bool locked);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows the name and the role whole where they fit, else cut short with "..." and whole
    // in their tool tips.
    void fitTexts();

    std::string name_;
    QWidget *Panel1;           // the top strip with the labels
    QLabel *lblParamName;      // "Parameter Name: " and the section name
    QLabel *lblParamType;      // "Parameter Type: " and List or Range
    QLabel *lblPossiblevalues; // "Possible Values:"
    QLabel *lblParamKind;      // where the parameter goes on the wire
    QLabel *lblParamRole;      // its role, right of where it goes
    QString roleText_;
    QWidget *Panel2;      // left margin
    QWidget *Panel3;      // right margin
    QWidget *Panel4;      // the bottom strip with the separator
    QFrame *Bevel1;       // the separator
    QPlainTextEdit *Memo; // the allowed values
    QCheckBox *chkLock;   // "Lock": randomize and mutate leave the parameter alone
};

// The loaded parameters, one panel each, as they were understood from the file.
class TShowINIFileFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TShowINIFileFrm(QWidget *parent = nullptr);

    // One panel a parameter; isLocked, when given, sets each "Lock" box. The list of
    // sections marks those that are alternatives of others (sending on the same controllers),
    // and which of them are in use.
    void ShowParameters(const ParameterList &list,
                        const std::function<bool(const std::string &name)> &isLocked = {},
                        const std::set<std::string> &sectionsInUse = {});

    // The panels, built when the panels are shown.
    const std::vector<TParameterFrame *> &frames() const { return FFrames; }
    // The table instead of the panels, or the panels again; the table opens a big map at
    // once, where the panels take a moment for each parameter.
    void SetTableView(bool table);
    bool IsTableView() const;
    QTableView *table() const { return tvParameters; }
    // Shows only the panels whose names hold text (letter case aside) and, unless section
    // is empty, that belong to section.
    void Filter(const QString &text, const QString &section = {});
    // Locks (or unlocks) every parameter shown whose box can change, as a click on each
    // box would.
    void LockShown(bool locked);
    // Says where "Save As..." wrote, right of OK.
    void ShowSaved(const QString &text);
    // The menu a right click on the section list opens, for the section shown.
    std::unique_ptr<QMenu> SectionMenu();

signals:
    // The user locked or unlocked the parameter of that section name.
    void lockChanged(const std::string &name, bool locked);
    // The user asked to save the parameters as a parameter file.
    void saveAsRequested();
    // The user asked to learn a map from the instrument.
    void learnMapRequested();
    // The user chose section as the one in use among its alternatives.
    void useSectionRequested(const std::string &section);
    // The user chose the table (or the panels).
    void tableViewChosen(bool table);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormResize();
    // Builds the panels of the list shown, when they are out of date and shown.
    void buildPanels();
    // The lock of the parameter at i changed in one view: the other shows it too.
    void lockedIn(std::size_t i, bool locked, bool fromTable);
    // Filter with the section as the map spells it.
    void filterBy(const QString &text, const std::string &section);
    // The context menu of the section list: "Use This Section" for an alternative.
    void sectionMenu(const QPoint &at);

    QScrollArea *ScrollBox;   // the panels
    QWidget *Panel1;          // the strip that holds the button
    QPushButton *btnOK;       // "OK"
    QPushButton *btnSaveAs;   // "Save As...": the parameters as a parameter file
    QPushButton *btnLearnMap; // "Learn Map...": a map from the instrument's knobs
    QLabel *lblSaved;         // where "Save As..." wrote, right of OK
    QCheckBox *chkTable;      // "Table view": one row a parameter instead of the panels
    QTableView *tvParameters; // the table, in the panels' place
    TParameterTableModel *model_;
    TParameterFilter *filter_;
    QWidget *pnlFilter;   // below: which panels show, and locking them together
    QLineEdit *edFilter;  // text the names shown hold
    QComboBox *cbSection; // "All sections", then each section of the map
    QPushButton *btnLockShown;
    QPushButton *btnUnlockShown;
    QString saved_;
    std::vector<TParameterFrame *> FFrames; // the panels, in list order
    std::vector<std::string> names_;        // the parameters' names, in list order
    // What ShowParameters was given, for panels built later.
    const ParameterList *list_ = nullptr;
    bool panelsStale_ = false;
    std::set<std::string> alternatives_; // sections that are alternatives of others, lower case
    QWidget *content_;
    QVBoxLayout *stack_;
};

} // namespace tessivar
