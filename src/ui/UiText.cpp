#include "UiText.h"

namespace tessivar {

QString ToUiText(const std::string &text)
{
    return QString::fromLocal8Bit(text);
}

} // namespace tessivar
