#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tessivar {

// The program's title, version, credits and terms of use.
class TAboutFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutFrm(QWidget *parent = nullptr);

    static QString CreditsText();

    QLabel *Panel3;
    QPlainTextEdit *Memo1;
    QWidget *Panel1;
    QPushButton *BitBtn1;

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace tessivar
