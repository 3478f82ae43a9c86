#pragma once

#include "IniReader.h"
#include "core/ValueSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessivar {

// One synthesizer parameter, read from the section of the parameter file named Name.
class TParameterObject
{
public:
    explicit TParameterObject(std::string name) : Name(std::move(name)) {}
    virtual ~TParameterObject() = default;
    TParameterObject(const TParameterObject &) = delete;
    TParameterObject &operator=(const TParameterObject &) = delete;

    // Fills Controller and Values from the file. Raises Error when Name is blank.
    virtual void ReadValues(const IniReader &ini);

    std::string Name;
    std::int32_t Controller = 0;
    ValueSet Values;
};

// RangeMin..RangeMax, clamped to 0..127 after the order check.
class TRangeParameter : public TParameterObject
{
public:
    using TParameterObject::TParameterObject;
    // Also raises Error when RangeMin is greater than RangeMax as read.
    void ReadValues(const IniReader &ini) override;

    std::int32_t RangeMax = 0;
    std::int32_t RangeMin = 0;
};

// The values of the keys Value0..Value127 that lie in 0..127.
class TListParameter : public TParameterObject
{
public:
    using TParameterObject::TParameterObject;
    void ReadValues(const IniReader &ini) override;
};

inline constexpr std::array<const char *, 2> ParameterTypeNames = {"Range", "List"};

// 1 for a list parameter, 0 for any other.
int ParameterTypeIndex(const TParameterObject &object);

// The values as the parameter viewer lists them: ascending, separated by ", ", with no
// comma after the last ("0, 18, 36"; "" for no values).
std::string ValuesText(const ValueSet &values);

// (section name, parameter) in file order; owns the parameters.
using ParameterList = std::vector<std::pair<std::string, std::unique_ptr<TParameterObject>>>;

// The parameter file in use and the parameters loaded from it.
class ParameterSet
{
public:
    ParameterSet() = default;
    ~ParameterSet() { ClearParameters(); }
    ParameterSet(const ParameterSet &) = delete;
    ParameterSet &operator=(const ParameterSet &) = delete;

    // Names path as the file in use, then reloads. Raises the errors of ReadValues; the
    // sections before the failing one stay loaded and path stays the file in use.
    void LoadParameterFile(const std::string &path);
    // The same for any reader; its path() becomes the file in use.
    void LoadParameters(IniReader reader);
    void ReloadParameters();
    // Destroys the parameters, last first.
    void ClearParameters();
    // Builds one parameter from a section and appends it; a section whose Type is neither
    // "Range" nor "List" is skipped.
    void CreateParameter(const std::string &section);
    // Lets go of the file at shutdown: no file is in use afterwards.
    void ReleaseFile();

    const std::string &CurrentIniFileName() const { return currentIniFileName_; }
    const ParameterList &parameterList() const { return list_; }

private:
    std::string currentIniFileName_;
    std::optional<IniReader> reader_;
    ParameterList list_;
};

} // namespace tessivar
