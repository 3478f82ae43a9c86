/*
 * Builds a parameter file's text from a parameter list and saves it. The text is completed in
 * memory before the disk is touched, one section after another in list order. Only then does the
 * finished string go to ReplaceFile, and a problem it reports is raised as an Error.
 */
#include "ParameterFileWriter.h"

#include "core/Error.h"
#include "core/Files.h"

namespace tessivar {

namespace {

void key(std::string &text, const char *name, std::int32_t value)
{
    text += name;
    text += '=';
    text += std::to_string(value);
    text += "\r\n";
}

} // namespace

std::string ParameterFileText(const ParameterList &list, const DumpRequest *dump)
{
    std::string text = dump ? dump->Text() : std::string();
    for (const auto &[name, parameter] : list) {
        // The blank line goes before a section, not after it, so the text never starts with one; a
        // dump request's text is set off in the same way.
        if (!text.empty())
            text += "\r\n";
        const bool isList = ParameterTypeIndex(*parameter) == 1;
        text += "[" + name + "]\r\nType=" + ParameterTypeNames[isList ? 1 : 0] + "\r\n";
        switch (parameter->Target.kind) {
        case ParameterKind::Controller:
            key(text, "Controller", parameter->Target.controller);
            break;
        case ParameterKind::ControllerPair:
            key(text, "Controller", parameter->Target.controller);
            key(text, "ControllerLSB", parameter->Target.controllerLSB);
            break;
        case ParameterKind::NRPN:
            key(text, "NRPN", parameter->Target.nrpn);
            if (parameter->Target.dataEntryMSB)
                text += "DataEntry=MSB\r\n";
            break;
        case ParameterKind::SysEx:
            text += "SysEx=" + parameter->Target.sysex->Text() + "\r\n";
            if (parameter->Target.sysex->DeviceId() >= 0)
                key(text, "DeviceId", parameter->Target.sysex->DeviceId());
            break;
        }
        // The role's numeric value is the index, so ParameterRoleNames must stay in the order of
        // ParameterRole.
        text += std::string("Role=") + ParameterRoleNames[std::size_t(parameter->Role)] + "\r\n";
        if (parameter->DumpAt >= 0) {
            key(text, "DumpAt", parameter->DumpAt);
            text += std::string("DumpAs=") + PackingName(parameter->DumpAs) + "\r\n";
        }
        const int count = parameter->ValueCount();
        if (isList) {
            for (int k = 0; k < count; ++k)
                key(text, ("Value" + std::to_string(k)).c_str(), parameter->ValueAt(k));
        } else if (count == 0) {
            // A range above every value the kind takes reads back as empty.
            key(text, "RangeMin", parameter->MaxValue() + 1);
            // With a MaxValue of 127 both ends are written as 128.
            key(text, "RangeMax", parameter->MaxValue() + 1);
        } else {
            // Only the two ends are stored; the values between them are implied, unlike a list's,
            // which are written one by one from Value0.
            key(text, "RangeMin", parameter->ValueAt(0));
            key(text, "RangeMax", parameter->ValueAt(count - 1));
        }
    }
    return text;
}

void WriteParameterFile(const std::string &path, const ParameterList &list, const DumpRequest *dump)
{
    const std::string text = ParameterFileText(list, dump);
    // This view borrows the buffer of text, which must stay alive and unchanged until ReplaceFile
    // returns.
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    if (const auto problem = ReplaceFile(path, {bytes, text.size()}))
        throw Error("Cannot save the map " + path + ": " + *problem);
}

} // namespace tessivar
