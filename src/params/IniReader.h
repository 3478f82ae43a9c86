#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

// Converts integer text: optional leading blanks, then an optional sign and decimal digits
// (signed 32-bit range), or hexadecimal digits introduced by "$", "x", "X", "0x" or "0X"
// (up to 32 bits, taken as two's complement). Anything else, also a trailing character,
// gives no value.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// Space and tab trimmed from both ends, as the reader trims names, keys and values.
std::string_view TrimIniBlanks(std::string_view s);

// The text in ASCII lower case, as the reader compares names and keys.
std::string LowerIniText(std::string_view text);

// Hash and equality of section names and keys as the reader matches them: without regard to
// ASCII letter case, and without allocating for a lookup.
struct IniNameHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};
struct IniNameEqual
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// Reads one INI file. Binding is free; every read sees the file as it is on disk at that
// moment. The parse is kept between reads and reused while the file's identity (device,
// inode, size, modification and change times to the nanosecond) stays the same, so a
// load that asks for thousands of keys reads the file once.
//
// A path that is missing, unreadable, a folder or anything but a regular file reads as
// a file with no sections. No read raises.
class IniReader
{
public:
    explicit IniReader(std::string path);
    // A reader over text held in memory, named name; its reads never look at a disk.
    static IniReader FromText(std::string name, std::string_view text);
    ~IniReader();
    IniReader(IniReader &&) noexcept;
    IniReader &operator=(IniReader &&) noexcept;

    const std::string &path() const { return path_; }

    // Clears names, then appends every section name in file order.
    void ReadIniSections(std::vector<std::string> &names) const;
    // The key's value text when the section holds the key (even when empty), else def.
    std::string ReadIniString(std::string_view section, std::string_view key,
                              std::string_view def) const;
    // The key's value as an integer, or def when absent or not an integer.
    std::int32_t ReadIniInteger(std::string_view section, std::string_view key,
                                std::int32_t def) const;
    bool IniValueExists(std::string_view section, std::string_view key) const;
    // IniValueExists and ReadIniString in one look at the file: the value text, or nothing.
    std::optional<std::string> ReadIniValue(std::string_view section, std::string_view key) const;
    // ReadIniValue for several keys of one section in one look at the file.
    std::vector<std::optional<std::string>> ReadIniValues(std::string_view section,
                                                          std::span<const std::string> keys) const;
    // Every key the section holds with its value text, in no set order, in one look at the
    // file: for a reader that wants the keys of one form however many there are.
    void ForEachIniValue(
        std::string_view section,
        const std::function<void(std::string_view key, const std::string &value)> &each) const;

    struct Parsed;

private:
    const Parsed &current() const;

    std::string path_;
    bool inMemory_ = false;
    mutable std::unique_ptr<Parsed> cache_;
};

} // namespace tessivar
