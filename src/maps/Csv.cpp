/*
 * Splits CSV text into records in one forward pass, without backtracking. The scanner's position
 * and line counter are shared by its methods: each field reader stops on the comma, line end or
 * end of text after its field, and the record loop consumes that delimiter and decides whether the
 * record goes on. A scanner is used up by one pass, so each parse makes a new one.
 */
#include "Csv.h"

#include "core/Error.h"

namespace tessivar {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class CsvScanner
{
public:
    explicit CsvScanner(std::string_view text) : text_(text)
    {
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text_.remove_prefix(kByteOrderMark.size());
    }

    std::vector<CsvRecord> records()
    {
        std::vector<CsvRecord> out;
        while (pos_ < text_.size()) {
            CsvRecord record;
            record.line = line_;
            if (atLineEnd()) { // a blank line
                skipLineEnd();
                continue;
            }
            // A comma promises another field, even at the end of the text: "a," gives "a" and an
            // empty field.
            for (;;) {
                record.fields.push_back(field());
                if (pos_ < text_.size() && text_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                skipLineEnd();
                break;
            }
            out.push_back(std::move(record));
        }
        return out;
    }

private:
    // Reads the current character unchecked, so callers first make sure that pos_ is inside the
    // text.
    bool atLineEnd() const { return text_[pos_] == '\r' || text_[pos_] == '\n'; }

    void skipLineEnd()
    {
        if (pos_ >= text_.size())
            return;
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
            ++pos_;
        ++pos_;
        ++line_;
    }

    std::string field()
    {
        // Only a quote as the very first character opens a quoted field; in a"b or after a blank
        // it is plain text.
        if (pos_ < text_.size() && text_[pos_] == '"')
            return quoted();
        const std::size_t end = text_.find_first_of(",\r\n", pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        std::string value(text_.substr(pos_, stop - pos_));
        pos_ = stop;
        return value;
    }

    std::string quoted()
    {
        // Kept because line_ moves on with each line break inside the quotes.
        const int started = line_;
        ++pos_;
        std::string value;
        for (;;) {
            if (pos_ >= text_.size())
                throw Error("line " + std::to_string(started) +
                            ": a quoted field does not end before the end of the file");
            const char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    value += '"';
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_[pos_] != ',' && !atLineEnd())
                    throw Error("line " + std::to_string(line_) +
                                ": a quoted field is followed by more than a comma");
                return value;
            }
            // A line break inside quotes belongs to the field; lines still count.
            if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n')))
                ++line_;
            value += c;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

} // namespace

std::vector<CsvRecord> ParseCsv(std::string_view text)
{
    return CsvScanner(text).records();
}

} // namespace tessivar
