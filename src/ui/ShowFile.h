#pragma once

#include "core/ValueSet.h"
#include "params/Parameters.h"

#include <QDialog>
#include <QFrame>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessivar {

// One parameter's panel in the viewer: its name, its kind and the values it may take.
class TParameterFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TParameterFrame(QWidget *parent = nullptr);

    void SetParamName(const std::string &text);
    void SetParamType(int kind);
    void SetValues(const ValueSet &values);

    QWidget *Panel1;
    QLabel *lblParamName;
    QLabel *lblParamType;
    QLabel *lblPossiblevalues;
    QWidget *Panel2;
    QWidget *Panel3;
    QWidget *Panel4;
    QFrame *Bevel1;
    QPlainTextEdit *Memo;

private:
    std::string FParamName;
    int FParamType = 0;
    ValueSet FValues;
};

// The loaded parameters, one panel each, as they were understood from the file.
class TShowINIFileFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TShowINIFileFrm(QWidget *parent = nullptr);

    void ShowParameters(const ParameterList &list);
    const std::vector<TParameterFrame *> &frames() const { return FFrames; }

    QScrollArea *ScrollBox;
    QWidget *Panel1;
    QPushButton *btnOK;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormResize();

    // Shares the list's parameters for as long as the window is shown.
    std::vector<std::pair<std::string, const TParameterObject *>> FParameters;
    std::vector<TParameterFrame *> FFrames;
    QWidget *content_;
    QVBoxLayout *stack_;
};

} // namespace tessivar
