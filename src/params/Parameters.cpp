#include "Parameters.h"

#include "core/Error.h"

#include <charconv>
#include <string_view>

namespace tessivar {

namespace {

bool isBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

void TParameterObject::ReadValues(const IniReader &ini)
{
    if (trimmed(Name).empty())
        throw Error("Unable to perform the operation because the parameter name is empty.");
    Controller = ini.ReadIniInteger(Name, "Controller", 0);
}

void TRangeParameter::ReadValues(const IniReader &ini)
{
    TParameterObject::ReadValues(ini);
    RangeMax = ini.ReadIniInteger(Name, "RangeMax", 127);
    RangeMin = ini.ReadIniInteger(Name, "RangeMin", 0);
    if (RangeMax < RangeMin)
        throw Error("Error: parameter \"" + Name + "\" RangeMin is greater than RangeMax.");
    if (RangeMax > ValueSet::kMax)
        RangeMax = ValueSet::kMax;
    if (RangeMin < 0)
        RangeMin = 0;
    for (std::int32_t v = RangeMin; v <= RangeMax; ++v)
        Values.add(v);
}

void TListParameter::ReadValues(const IniReader &ini)
{
    TParameterObject::ReadValues(ini);
    static const std::array<std::string, ValueSet::kMax + 1> keys = [] {
        std::array<std::string, ValueSet::kMax + 1> k;
        for (int i = 0; i <= ValueSet::kMax; ++i)
            k[static_cast<std::size_t>(i)] = "Value" + std::to_string(i);
        return k;
    }();
    // The 128 keys in one look at the file: a load reads every list's keys, and each look
    // asks the file system whether the file changed.
    for (const std::optional<std::string> &text : ini.ReadIniValues(Name, keys)) {
        // A present key that is no integer counts as 0.
        if (!text)
            continue;
        const std::int32_t v = ParseIniInteger(*text).value_or(0);
        if (v >= 0 && v <= ValueSet::kMax)
            Values.add(v);
    }
}

int ParameterTypeIndex(const TParameterObject &object)
{
    return dynamic_cast<const TListParameter *>(&object) != nullptr ? 1 : 0;
}

std::string ValuesText(const ValueSet &values)
{
    // At most 128 values of up to three digits, each after a two-character separator.
    std::array<char, (ValueSet::kMax + 1) * 5> text;
    char *out = text.data();
    for (int v = 0; v <= ValueSet::kMax; ++v) {
        if (!values.contains(v))
            continue;
        if (out != text.data()) {
            *out++ = ',';
            *out++ = ' ';
        }
        out = std::to_chars(out, text.data() + text.size(), v).ptr;
    }
    return std::string(text.data(), out);
}

void ParameterSet::LoadParameterFile(const std::string &path)
{
    LoadParameters(IniReader(path));
}

void ParameterSet::LoadParameters(IniReader reader)
{
    currentIniFileName_ = reader.path();
    reader_.emplace(std::move(reader));
    ReloadParameters();
}

void ParameterSet::ReloadParameters()
{
    ClearParameters();
    if (!reader_)
        return;
    std::vector<std::string> sections;
    reader_->ReadIniSections(sections);
    for (const std::string &section : sections)
        CreateParameter(section);
}

void ParameterSet::ClearParameters()
{
    while (!list_.empty())
        list_.pop_back();
}

void ParameterSet::CreateParameter(const std::string &section)
{
    if (!reader_)
        return;
    const std::string kind{trimmed(reader_->ReadIniString(section, "Type", "Range"))};
    std::unique_ptr<TParameterObject> object;
    if (equalsIgnoringCase(kind, ParameterTypeNames[0]))
        object = std::make_unique<TRangeParameter>(section);
    else if (equalsIgnoringCase(kind, ParameterTypeNames[1]))
        object = std::make_unique<TListParameter>(section);
    else
        return;
    object->ReadValues(*reader_);
    list_.emplace_back(section, std::move(object));
}

void ParameterSet::ReleaseFile()
{
    reader_.reset();
    currentIniFileName_.clear();
}

} // namespace tessivar
