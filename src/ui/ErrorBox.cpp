/*
 * Carries a failure to the screen: FailureOf turns what a command raises into a message, and
 * ShowErrorBox shows a message in a box and waits until it is closed.
 */
#include "ErrorBox.h"

#include "UiText.h"

#include <QMessageBox>

namespace tessivar {

QString ErrorBoxText(const std::string &message)
{
    QString text = ToUiText(message);
    // Without the cast, bytes from 0x80 up would be negative where char is signed.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        text += QLatin1Char('.');
    return text;
}

void ShowErrorBox(QWidget *parent, const std::string &message)
{
    // A lone carriage return separates the lines of a multimedia error's message.
    QString text = ErrorBoxText(message);
    // Pairs go first, or each would become two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), QString(),
                    QMessageBox::Ok, parent);
    // Keeps a "<" in the message from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

std::optional<std::string> FailureOf(const std::function<void()> &command)
{
    try {
        command();
    } catch (const std::exception &e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("Unexpected error");
    }
    return std::nullopt;
}

} // namespace tessivar
