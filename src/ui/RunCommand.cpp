/*
 * Calls a command and turns whatever it throws into one message, shown through the given reporter
 * or, when that is empty, ShowErrorBox.
 */
#include "RunCommand.h"

#include "ErrorBox.h"

#include <exception>

namespace tessivar {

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
