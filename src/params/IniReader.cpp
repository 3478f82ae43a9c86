/*
 * Parses INI text into sections and keys and answers lookups from a kept copy. Each read goes
 * through current(), which compares the file's identity on disk with that of the kept parse and
 * reads the file again only when they differ; a reader made by FromText skips that check. Lookups
 * ignore ASCII letter case through a hash and an equality that fold letters by the same table.
 * Where a section or key name occurs twice, the first one answers.
 */
#include "IniReader.h"

#include "core/Files.h"

#include <array>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tessivar {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// ASCII lower case by table: a lookup on every character of every key read, so no branch.
constexpr std::array<char, 256> kLower = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[std::size_t(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return table;
}();

char lower(char c)
{
    // A plain char may be negative for bytes from 0x80 on, which would index before the table; the
    // cast keeps the index in 0..255.
    return kLower[static_cast<unsigned char>(c)];
}

} // namespace

std::string_view TrimIniBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string LowerIniText(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = lower(c);
    return out;
}

// Letters are folded before hashing, so names that IniNameEqual calls equal get the same hash.
// Folding in one of the two but not the other would make lookups miss.
std::size_t IniNameHash::operator()(std::string_view s) const noexcept
{
    std::size_t h = 14695981039346656037ull; // FNV-1a
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(lower(c))) * 1099511628211ull;
    return h;
}

bool IniNameEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

namespace {

template <class V> using CaseMap = std::unordered_map<std::string, V, IniNameHash, IniNameEqual>;

// What tells one state of a file from another. The change time is included because a program can
// set the modification time back, while the system updates the change time itself.
struct Identity
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};

    static Identity of(const struct stat &st)
    {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const Identity &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

} // namespace

struct IniReader::Parsed
{
    struct Section
    {
        CaseMap<std::string> keys;
    };

    Identity identity;
    bool exists = false;
    std::vector<std::string> names; // every section name, file order
    std::vector<Section> sections;  // parallel to names
    CaseMap<std::size_t> index;     // name -> first section of that name

    void parse(std::string_view text)
    {
        Section *current = nullptr;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view line = TrimIniBlanks(text.substr(pos, end - pos));
            // Steps over one line-end character. CR LF therefore yields an extra empty line,
            // skipped below, and files ending lines in CR, LF or both all parse alike.
            pos = end + 1;
            if (line.empty() || line.front() == ';')
                continue;
            if (line.front() == '[') {
                const std::string_view rest = line.substr(1);
                // Without a closing bracket find gives npos, and the name is the rest of the line.
                // Text after the bracket is ignored, and blanks inside the brackets stay part of
                // the name.
                const std::string_view name = rest.substr(0, rest.find(']'));
                names.emplace_back(name);
                sections.emplace_back();
                // emplace leaves an existing entry alone, so a repeated name still leads to its
                // first section, although names lists both.
                index.emplace(name, sections.size() - 1);
                // Taken anew after each emplace_back, which may move the sections and leave an
                // older pointer dangling.
                current = &sections.back();
                continue;
            }
            const std::size_t eq = line.find('=');
            // Lines before the first section header, and lines without "=", are dropped without an
            // error.
            if (current == nullptr || eq == std::string_view::npos)
                continue;
            // Splits at the first "=", so a value may contain more of them: "A=b=c" gives "b=c". A
            // key given twice keeps its first value.
            current->keys.emplace(TrimIniBlanks(line.substr(0, eq)),
                                  std::string(TrimIniBlanks(line.substr(eq + 1))));
        }
    }

    // The pointer leads into this parse and dies with it, so the readers copy the text before
    // another read can replace the parse.
    const std::string *find(std::string_view section, std::string_view key) const
    {
        const auto s = index.find(section);
        if (s == index.end())
            return nullptr;
        const auto &keys = sections[s->second].keys;
        const auto k = keys.find(key);
        return k == keys.end() ? nullptr : &k->second;
    }
};

std::optional<std::int32_t> ParseIniInteger(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;

    int prefix = 0;
    if (text.front() == '$' || text.front() == 'x' || text.front() == 'X')
        prefix = 1;
    else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        prefix = 2;
    if (prefix > 0) {
        const std::string_view digits = text.substr(static_cast<std::size_t>(prefix));
        std::uint64_t value = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // from_chars stops at the first character that is no digit, so the end must be the text's
        // end. "$7F" gives 127, "$FFFFFFFF" gives -1, while "0x" alone and "$7Fh" give nothing.
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
            value > 0xFFFFFFFFu)
            return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would accept a second sign; digits only from here on.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    // The negative side reaches one further: "-2147483648" is accepted and "2147483648" is not.
    // The sign is applied in 64 bits, where that magnitude can be negated without overflow.
    if (negative ? magnitude > 2147483648u : magnitude > 2147483647u)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
}

IniReader::IniReader(std::string path) : path_(std::move(path)) {}
IniReader IniReader::FromText(std::string name, std::string_view text)
{
    IniReader reader(std::move(name));
    reader.inMemory_ = true;
    reader.cache_ = std::make_unique<Parsed>();
    reader.cache_->exists = true;
    reader.cache_->parse(text);
    return reader;
}

// The destructor and the moves are defined here because unique_ptr needs the complete Parsed,
// which the header only declares.
IniReader::~IniReader() = default;
IniReader::IniReader(IniReader &&) noexcept = default;
IniReader &IniReader::operator=(IniReader &&) noexcept = default;

// Const, yet it may replace cache_: a reference it returned earlier can dangle after the next
// call, and one reader must not be used by two threads at once.
const IniReader::Parsed &IniReader::current() const
{
    if (inMemory_)
        return *cache_;
    struct stat st;
    const bool regular = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A missing file is remembered too: while the path stays without a regular file, the empty
    // parse is reused.
    if (cache_ && regular == cache_->exists && (!regular || cache_->identity == Identity::of(st)))
        return *cache_;

    auto fresh = std::make_unique<Parsed>();
    std::string text;
    // A file that cannot be opened reads as one that is not there; a read error part-way
    // keeps what was read.
    struct stat opened
    {};
    const auto problem = regular ? ReadRegularFile(path_, text, UINT64_MAX, &opened)
                                 : std::optional<FileProblem>(FileProblem{});
    if (!problem || problem->whileReading) {
        // The identity comes from the file that was opened, not from the stat above, so a file
        // replaced between the two is not kept under the old one's identity.
        fresh->identity = Identity::of(opened);
        fresh->exists = true;
        fresh->parse(text);
    }
    cache_ = std::move(fresh);
    return *cache_;
}

void IniReader::ReadIniSections(std::vector<std::string> &names) const
{
    names = current().names;
}

std::string IniReader::ReadIniString(std::string_view section, std::string_view key,
                                     std::string_view def) const
{
    const std::string *value = current().find(section, key);
    return value ? *value : std::string(def);
}

std::int32_t IniReader::ReadIniInteger(std::string_view section, std::string_view key,
                                       std::int32_t def) const
{
    const std::string *value = current().find(section, key);
    if (!value)
        return def;
    return ParseIniInteger(*value).value_or(def);
}

std::optional<std::string> IniReader::ReadIniValue(std::string_view section,
                                                   std::string_view key) const
{
    const std::string *value = current().find(section, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::vector<std::optional<std::string>>
IniReader::ReadIniValues(std::string_view section, std::span<const std::string> keys) const
{
    // One parse answers for all keys, so the values belong together even if the file changes
    // meanwhile. The results stand in the order of keys.
    const Parsed &parsed = current();
    std::vector<std::optional<std::string>> values;
    values.reserve(keys.size());
    for (const std::string &key : keys) {
        const std::string *value = parsed.find(section, key);
        values.push_back(value ? std::optional<std::string>(*value) : std::nullopt);
    }
    return values;
}

// The callback must not read through this same reader: if the file has changed, that read replaces
// the parse being walked here.
void IniReader::ForEachIniValue(
    std::string_view section,
    const std::function<void(std::string_view key, const std::string &value)> &each) const
{
    const Parsed &parsed = current();
    const auto s = parsed.index.find(section);
    if (s == parsed.index.end())
        return;
    for (const auto &[key, value] : parsed.sections[s->second].keys)
        each(key, value);
}

bool IniReader::IniValueExists(std::string_view section, std::string_view key) const
{
    return current().find(section, key) != nullptr;
}

} // namespace tessivar
