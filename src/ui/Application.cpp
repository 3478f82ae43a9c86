#include "Application.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMessageBox>

namespace tessivar {

void ApplyApplicationFont()
{
    // Font matching falls back on its own when Liberation Sans is missing; asking the font
    // database first would load every installed font at start-up.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    QApplication::setFont(font);
}

QString ToUiText(const std::string &text)
{
    return QString::fromLocal8Bit(text);
}

QLabel *PlacedLabel(QWidget *parent, const char *text, int x, int y)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QString ErrorBoxText(const std::string &message)
{
    // Single-byte text: every byte is one character.
    QString text = QString::fromLatin1(message.data(), qsizetype(message.size()));
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        text += QLatin1Char('.');
    return text;
}

void ShowErrorBox(QWidget *parent, const std::string &message)
{
    // A lone carriage return separates the lines of a multimedia error's message.
    QString text = ErrorBoxText(message);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

void RunCommand(QWidget *parent, const ErrorReporter &report, const std::function<void()> &command)
{
    std::string message;
    try {
        command();
        return;
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
        message = "Unexpected error";
    }
    (report ? report : ShowErrorBox)(parent, message);
}

} // namespace tessivar
