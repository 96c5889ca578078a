// Formula texts from the trees of the sheet model: in the file's own
// notation (Lotus: @SUM(A1..B3), #AND#; Vemra and Pryne: the names of their
// function tables) and in the notation of today's spreadsheets
// (SUM(A1:B3), AND(x,y), AVERAGE), with the one table of today's names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sheet/sheet.hpp"

namespace sheet {

// How a function of the three formats is written today.
enum class modern_form : std::uint8_t {
    none,         // no equal today: the formula goes to the cell's note
    same,         // NAME(arguments as they stand)
    one_based,    // CHOOSE: the first argument counts from 0 here, from 1 today
    lookup,       // HLOOKUP, VLOOKUP: the third argument counts from 0 here; a text key matches exactly; no match is ERR
    index,        // INDEX(range, column, row) counting from 0 -> INDEX(range, row+1, column+1)
    annuity,      // PMT, PV, FV (amount, rate, periods) -> -NAME(rate, periods, amount)
    irr,          // IRR(guess, range) -> IRR(range, guess)
    round,        // ROUND with one argument gets 0 places
    cterm,        // CTERM(rate, future, present) -> NPER(rate, 0, -present, future)
    term,         // TERM(payment, rate, future) -> NPER(rate, -payment, 0, future)
    rate,         // RATE(future, present, periods) -> RATE(periods, 0, -present, future)
    constant,     // a function without arguments written as the number in `modern` (TRUE as 1)
    count,        // COUNT: COUNTA over its ranges, plus 1 for each argument that is no range
    mod,          // MOD with the sign of its first argument: MOD(ABS(x),ABS(y))*SIGN(x)
    find,         // FIND(search, text, start) counting from 0 -> FIND(search, text, start+1)-1
    offset,       // MID, REPLACE: the second argument counts from 0 here
    fixed,        // STRING(x, places) -> FIXED(x, places, TRUE): no thousands separators
    first_cell,   // S, N: of the top left cell of a range -> NAME(that cell)
    database,     // DSUM(input, offset, criteria): the offset counts from 0 here
    error,        // ERR: today's error constant in `modern`
    date,         // DATE(year - 1900, month, day) -> DATE(year+1900, month, day): no two-digit years
};

struct modern_function {
    std::string_view name;    // as the formats' tables name it
    std::string_view modern;  // today's name
    modern_form form;
    bool logical = false;     // today's function gives TRUE or FALSE where the formats give 1 or 0
};

// The row of a function name of any of the three tables (a trailing "(" is
// ignored); nullptr when the name is not in the table.
const modern_function* find_modern_function(std::string_view name);

// Today's row of function `code` in the numbering of format `f`, or null.
const modern_function* modern_function_of(file_format f, std::uint8_t code);

// The name of the function node `n` in its file's table ("SUM", "AVG").
std::string_view function_name(const sheet& s, const node& n);

// Both texts are made without recursion, whatever the depth of the tree; a
// child is followed only where it lies before its parent in the node array
// (as the readers build every tree).

// Appends the formula text of the tree at `root` in the file's own notation.
void append_formula_text(std::string& out, const sheet& s, std::uint32_t root);

// Appends the text in today's notation, made of the tree's own tokens alone;
// false when some part has no equal today (a function of form none, a link,
// a literal that does not read as a number, a constant that is not finite):
// `missing` then names it, and `out` holds nothing usable.
bool append_modern_formula(std::string& out, const sheet& s, std::uint32_t root, std::string& missing);

// A key of the text append_modern_formula makes of the tree at `root`,
// made without the text: the tree's tokens as that text takes them (a
// function by today's name and form, a number and a literal by the
// double they are written as, a reference by its coordinates), so that two
// trees of equal keys have equal texts, whichever their files' numberings.
// Trees of one text may still have different keys (a COUNT's arguments
// that are no range): a caller makes the texts where keys
// differ. Only for a sheet read cell by cell, which holds no cells for a
// reference to look at; false (and no key) where some part has no equal
// today or the sheet holds cells.
bool modern_formula_key(const sheet& s, std::uint32_t root, std::uint64_t& key);

// Cell and range names as today's spreadsheets write them ("$A$1", "A1:B3").
void append_modern_reference(std::string& out, const reference& r);

}  // namespace sheet
