/*
 * Parses a single flat JSON object by moving one index through the text. Each reader takes the
 * index at the start of its token and leaves it just past the token on success; on failure the
 * whole parse ends, so the index no longer matters. Strings are unescaped to UTF-8, while numbers
 * are checked and copied as written.
 */
#include "flat_json_object.h"

#include <cstdint>

namespace vantor {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipBlanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && isBlank(text[at]))
        ++at;
}

// Splits the code into groups of six bits behind a lead byte that tells the length: 0xe9 becomes
// 0xc3 0xa9. Surrogates must be joined or refused before this, since they are not checked here.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += char(0xe0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    } else {
        out += char(0xf0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3f));
        out += char(0x80 | ((code >> 6) & 0x3f));
        out += char(0x80 | (code & 0x3f));
    }
}

// Leaves moving the index to the caller. When it returns false, code may hold part of a value and
// must not be used.
bool readHex4(std::string_view text, std::size_t at, std::uint32_t& code) {
    if (at + 4 > text.size())
        return false;
    code = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        code <<= 4;
        if (c >= '0' && c <= '9')
            code |= std::uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            code |= std::uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            code |= std::uint32_t(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// A string at text[at] == '"'; at ends after its closing quote.
bool readString(std::string_view text, std::size_t& at, std::string& out) {
    out.clear();
    ++at;
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '"')
            return true;
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= text.size())
            return false;
        const char e = text[at++];
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::uint32_t code = 0;
            if (!readHex4(text, at, code))
                return false;
            at += 4;
            if (code >= 0xd800 && code < 0xdc00) {  // a pair of surrogates makes one character
                std::uint32_t low = 0;
                // Six more characters are needed, a backslash, the u and four digits; the length
                // is tested first so that the reads after it stay inside the text.
                if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' || !readHex4(text, at + 2, low) ||
                    low < 0xdc00 || low >= 0xe000)
                    return false;
                at += 6;
                // Each half carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200 =
                // 0x1f600.
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            } else if (code >= 0xdc00 && code < 0xe000) {
                // A low half without a high one before it stands for no character.
                return false;
            }
            appendUtf8(out, code);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Requires digits before the point, after it and in an exponent, so "-1.50e3" is taken whole while
// "1." and "2e" fail. The text is never converted, which keeps trailing zeros and long fractions.
bool readNumber(std::string_view text, std::size_t& at, std::string& out) {
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-')
        ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    if (at == digits)
        return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t fraction = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == fraction)
            return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        const std::size_t exponent = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == exponent)
            return false;
    }
    out.assign(text.substr(start, at - start));
    return true;
}

// at must not be past the end of text, or substr throws; the caller has checked that. What follows
// the word is not looked at here: in "truex" the x fails later, where a comma or brace is
// expected.
bool readWord(std::string_view text, std::size_t& at, std::string_view word) {
    if (text.substr(at, word.size()) != word)
        return false;
    at += word.size();
    return true;
}

}  // namespace

// Fields are appended as they are read, so after a false return the vector may hold the first
// ones. A repeated key gives two entries, and an empty object succeeds with none.
bool readFlatJsonObject(std::string_view text, std::vector<FlatJsonField>* fields) {
    fields->clear();
    std::size_t at = 0;
    skipBlanks(text, at);
    if (at >= text.size() || text[at++] != '{')
        return false;
    skipBlanks(text, at);
    if (at < text.size() && text[at] == '}') {
        ++at;
    } else {
        for (;;) {
            // A comma leads back here, where a key must follow, so a trailing comma before the
            // brace is refused.
            skipBlanks(text, at);
            if (at >= text.size() || text[at] != '"')
                return false;
            FlatJsonField field;
            field.offset = at;
            if (!readString(text, at, field.key))
                return false;
            skipBlanks(text, at);
            if (at >= text.size() || text[at++] != ':')
                return false;
            skipBlanks(text, at);
            if (at >= text.size())
                return false;
            bool ok = true;
            switch (text[at]) {
            case '"':
                field.kind = FlatJsonField::Kind::String;
                ok = readString(text, at, field.text);
                break;
            case 't':
                field.kind = FlatJsonField::Kind::True;
                ok = readWord(text, at, "true");
                break;
            case 'f':
                field.kind = FlatJsonField::Kind::False;
                ok = readWord(text, at, "false");
                break;
            case 'n':
                field.kind = FlatJsonField::Kind::Null;
                ok = readWord(text, at, "null");
                break;
            // Anything else has to be a number; a nested object or array fails here because it
            // does not begin with a digit or a minus sign.
            default:
                field.kind = FlatJsonField::Kind::Number;
                ok = readNumber(text, at, field.text);
            }
            if (!ok)
                return false;
            fields->push_back(std::move(field));
            skipBlanks(text, at);
            if (at >= text.size())
                return false;
            if (text[at] == ',') {
                ++at;
                continue;
            }
            if (text[at++] != '}')
                return false;
            break;
        }
    }
    skipBlanks(text, at);
    // Only blanks may follow the closing brace.
    return at == text.size();
}

}  // namespace vantor
