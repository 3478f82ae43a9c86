/*
 * Converts between the program's byte strings and Qt text.
 */
#include "UiText.h"

namespace tessivar {

QString ToUiText(const std::string &text)
{
    return QString::fromLocal8Bit(text);
}

std::string FromUiText(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

std::string KeptName(const QString &typed)
{
    // The result is UTF-8, while FromUiText gives the local 8-bit encoding.
    return typed.normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace tessivar
