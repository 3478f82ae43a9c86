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

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QString CreditsText();

    QLabel *Panel3;        // the title
    QPlainTextEdit *Memo1; // version, credits and terms of use
    QWidget *Panel1;       // the strip that holds the button
    QPushButton *BitBtn1;  // "OK"
};

} // namespace tessivar
