// A small strict JSON reader for the tests: it refuses what RFC 8259 refuses
// (so a test that parses sheetdump's output checks that it is JSON), and
// gives back a tree to look things up in.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json_test {

// Turns JSON text into an owned tree that tests can look things up in. The free parse function
// runs a parser over the text, which descends recursively, fills one value per JSON value, and
// then has to find nothing but white space left. The parser's methods share one read position and
// one error text: each reader starts where the last one stopped, and a false return ends the whole
// parse. The parser views the caller's text without copying it, but the finished tree holds its
// own strings. A separate helper turns cell names into numbers.
struct value {
    enum kind_t { null, boolean, number, string, array, object } kind = null;
    bool b = false;
    double n = 0;
    // Keeps what the double loses: 1.10 and 1.1 give the same n but different text.
    std::string number_text;  // the number as written
    std::string s;
    std::vector<value> items;              // array items, or object member values
    // Runs parallel to items, in document order: keys[i] names items[i], so the two must grow
    // together. Stays empty for an array.
    std::vector<std::string> keys;         // object member names, one per item

    // Linear search, so the first of two members with the same name wins. The pointer goes into
    // items and dies with the tree.
    const value* find(std::string_view key) const {
        if (kind != object) return nullptr;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
    // A missing name, or a value that is not an object, gives a shared null value, so lookups can
    // be chained without checks. A missing member and an explicit null look alike here; find tells
    // them apart.
    const value& operator[](std::string_view key) const {
        static const value none;
        const value* v = find(key);
        return v ? *v : none;
    }
    bool is_null() const { return kind == null; }
};

struct parser {
    std::string_view t;
    std::size_t p = 0;
    std::string error;

    void ws() {
        while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t')) ++p;
    }
    // Returns false so that callers can fail and return in one statement. The first message is
    // kept, with the position at that moment.
    bool fail(const char* what) {
        if (error.empty()) error = std::string(what) + " at " + std::to_string(p);
        return false;
    }
    // Near the end substr gives a shorter piece, which compares unequal, so "tru" fails without
    // reading past the text.
    bool literal(std::string_view word) {
        if (t.substr(p, word.size()) != word) return fail("bad literal");
        p += word.size();
        return true;
    }
    // Takes at most 0xFFFF from four hex digits, so three bytes are enough. 0xE9 becomes C3 A9:
    // 0xC0 | 3, then 0x80 | 0x29.
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    // Expects p on the opening quote and leaves it just past the closing one. Appends to out, so
    // the caller passes an empty string; on failure out holds the part already read.
    bool string(std::string& out) {
        if (p >= t.size() || t[p] != '"') return fail("expected string");
        ++p;
        while (p < t.size() && t[p] != '"') {
            // Where char is signed, a byte from 0x80 up would be negative and pass for a control
            // character without this cast.
            const unsigned char c = static_cast<unsigned char>(t[p]);
            if (c < 0x20) return fail("control character in string");
            if (c == '\\') {
                if (++p >= t.size()) return fail("escape at end");
                // Moves past the escape letter, so the u case finds p on its first digit.
                const char e = t[p++];
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        if (p + 4 > t.size()) return fail("short \\u");
                        const std::string hex(t.substr(p, 4));
                        char* end = nullptr;
                        const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
                        // strtoul stops at a character it cannot use: for "12G4" end is two past
                        // the start, not four.
                        if (end != hex.c_str() + 4) return fail("bad \\u");
                        p += 4;
                        put_utf8(out, static_cast<unsigned>(cp));
                        break;
                    }
                    default: return fail("bad escape");
                }
                continue;
            }
            // UTF-8: a lead byte and its continuation bytes.
            std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // Zero means the byte cannot lead a sequence, such as a stray 0x80. The length check
            // keeps the loop below inside the text.
            if (n == 0 || p + n > t.size()) return fail("bad UTF-8");
            for (std::size_t i = 1; i < n; ++i)
                if ((static_cast<unsigned char>(t[p + i]) >> 6) != 2) return fail("bad UTF-8");
            out.append(t.substr(p, n));
            p += n;
        }
        if (p >= t.size()) return fail("unterminated string");
        ++p;
        return true;
    }
    bool number(value& v) {
        const std::size_t start = p;
        if (p < t.size() && t[p] == '-') ++p;
        // A leading zero stands alone: "01" ends after the 0, and the caller then refuses the 1
        // that is left.
        if (p < t.size() && t[p] == '0') ++p;
        else if (p < t.size() && t[p] >= '1' && t[p] <= '9')
            while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
        else return fail("bad number");
        if (p < t.size() && t[p] == '.') {
            ++p;
            if (p >= t.size() || t[p] < '0' || t[p] > '9') return fail("bad fraction");
            while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
        }
        if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
            ++p;
            if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
            if (p >= t.size() || t[p] < '0' || t[p] > '9') return fail("bad exponent");
            while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
        }
        v.kind = value::number;
        // strtod needs a terminated string, which a view into the text does not give.
        v.number_text = std::string(t.substr(start, p - start));
        v.n = std::strtod(v.number_text.c_str(), nullptr);
        return true;
    }
    bool parse(value& v, int depth = 0) {
        // Bounds the recursion. The outermost value has depth 0, so a value inside 64 containers
        // is still read and one inside 65 is refused.
        if (depth > 64) return fail("too deep");
        ws();
        if (p >= t.size()) return fail("unexpected end");
        const char c = t[p];
        if (c == '{') {
            v.kind = value::object;
            ++p;
            ws();
            // The empty object is settled before the loop, so a comma inside it must be followed
            // by another member and {"a":1,} fails.
            if (p < t.size() && t[p] == '}') return ++p, true;
            for (;;) {
                ws();
                std::string key;
                if (!string(key)) return false;
                ws();
                if (p >= t.size() || t[p] != ':') return fail("expected :");
                ++p;
                value item;
                if (!parse(item, depth + 1)) return false;
                v.keys.push_back(std::move(key));
                v.items.push_back(std::move(item));
                ws();
                if (p < t.size() && t[p] == ',') {
                    ++p;
                    continue;
                }
                if (p < t.size() && t[p] == '}') return ++p, true;
                return fail("expected , or }");
            }
        }
        if (c == '[') {
            v.kind = value::array;
            ++p;
            ws();
            if (p < t.size() && t[p] == ']') return ++p, true;
            for (;;) {
                value item;
                if (!parse(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                ws();
                if (p < t.size() && t[p] == ',') {
                    ++p;
                    continue;
                }
                if (p < t.size() && t[p] == ']') return ++p, true;
                return fail("expected , or ]");
            }
        }
        if (c == '"') {
            v.kind = value::string;
            return string(v.s);
        }
        // The kind is set before the word is checked; the comma operator makes the result of
        // literal the one returned.
        if (c == 't') return v.kind = value::boolean, v.b = true, literal("true");
        if (c == 'f') return v.kind = value::boolean, literal("false");
        if (c == 'n') return v.kind = value::null, literal("null");
        return number(v);
    }
};

// The 1-based row and column of a cell name such as "B7" or "AA10".
struct position {
    unsigned long row = 0, column = 0;
};
// Letters count in base 26 with A as 1, so AA is 1 * 26 + 1 = 27. A missing part stays 0, and
// reading stops at the first character that does not fit.
inline position cell_position(std::string_view name) {
    position p;
    std::size_t i = 0;
    for (; i < name.size() && name[i] >= 'A' && name[i] <= 'Z'; ++i) p.column = p.column * 26 + static_cast<unsigned long>(name[i] - 'A' + 1);
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) p.row = p.row * 10 + static_cast<unsigned long>(name[i] - '0');
    return p;
}

// The whole text as one JSON document, or nothing (with the reason).
inline std::optional<value> parse(std::string_view text, std::string* error = nullptr) {
    parser ps{text, 0, {}};
    value v;
    if (!ps.parse(v)) {
        if (error) *error = ps.error;
        return std::nullopt;
    }
    // The parser stops right after the value, so trailing white space is skipped before asking
    // whether anything is left.
    ps.ws();
    if (ps.p != text.size()) {
        if (error) *error = "text after the document at " + std::to_string(ps.p);
        return std::nullopt;
    }
    return v;
}

}  // namespace json_test
