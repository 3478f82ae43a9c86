#pragma once

#include <map>
#include <string>

class QSettings;

namespace tessivar {

// Where the spacing of each output device (milliseconds between two messages, 0 to 100) is
// kept, by the device's name.
class SpacingStore
{
public:
    virtual ~SpacingStore() = default;
    // 0 for a device never given one.
    virtual int Load(const std::string &device) = 0;
    // Raises Error when it cannot be kept.
    virtual void Save(const std::string &device, int milliseconds) = 0;
};

// For one run only: what a window uses until it is given the settings.
class MemorySpacingStore final : public SpacingStore
{
public:
    int Load(const std::string &device) override
    {
        const auto it = kept_.find(device);
        return it == kept_.end() ? 0 : it->second;
    }
    void Save(const std::string &device, int milliseconds) override
    {
        kept_[device] = milliseconds;
    }

private:
    std::map<std::string, int> kept_;
};

// In the user's settings, under "Spacing", names percent-encoded as the locks' are.
class SettingsSpacingStore final : public SpacingStore
{
public:
    explicit SettingsSpacingStore(QSettings &settings) : settings_(settings) {}
    int Load(const std::string &device) override;
    void Save(const std::string &device, int milliseconds) override;

private:
    QSettings &settings_;
};

} // namespace tessivar
