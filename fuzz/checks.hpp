// What every finished output of the converters must be, whatever their input:
// a complete file of its format, and a log entry made only of the messages the
// programs write. Each check returns an empty string when the bytes hold, or
// a short description of the first fault found; fuzz targets abort on it and
// the damage tests print it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes.hpp"

namespace fuzz_checks {

// The two writers of Vemra files differ in a few header words (the Lotus
// importer writes positions throughout and a pad byte, the Pryne importer P1
// as a file offset, P2 = P3 and sixteen one-byte sections in front).
enum class vemra_writer { lotus_importer, pryne_importer };

// Signature, pointer words in section order, every section of its shape, the
// cell list walked by its length words to an end record that ends the file.
// From the Lotus importer also: cells in row-major order inside A1..IT65535,
// number texts and formula token streams as the importer writes them.
std::string vemra_file_fault(formats::bytes_view file, vemra_writer writer);

// The token stream of a formula cell, `stream` running up to and including
// its closing 00: operands with their tags, functions with their argument
// lists, bare ranges where the layout table has them, nothing left over.
std::string vemra_stream_fault(formats::bytes_view stream);

// A Lotus worksheet as the exporters write it: BOF first, every record framed
// by its length, the fixed records of their listed sizes, cells in rows 1..2048,
// formula byte code framed by its opcodes and operands, and EOF
// as the last record, ending the file.
std::string lotus_file_fault(formats::bytes_view file);

// Lotus formula byte code (`code` including its end opcode): opcodes of the
// catalogue with their operands, the end opcode last. With `counted` also the
// stack: never underflowing, one operand left at the end opcode, range
// arguments where a function needs them.
std::string lotus_code_fault(formats::bytes_view code, bool counted);

// A Pryne file: length word equal to S1, identification text, the section
// table in order with S3 = S4 + 7 and S9 = 196, tables of whole entries
// closed by the whole-sheet entry, the cell list walked by its length words
// (rows up to 999, columns up to 26) to the end record and the closing byte.
std::string pryne_file_fault(formats::bytes_view file);

// The messages of a Lotus importer conversion (what convert_stream and then
// log_end_of_run leave in its log, without the entry's first line): the cell
// messages with their cell names, the end-of-input message, then "No
// errors." exactly when no error was logged, or one fatal message at the end.
std::string tavik_log_fault(std::string_view log, bool errors_logged, bool fatal);

// The messages of an export conversion: cell messages of the form
// "\n" message "\nin cell " name "\n", the line messages, the two range-name
// warnings; `errors_logged` set exactly when one of them was written.
std::string export_log_fault(std::string_view log, bool errors_logged);

}  // namespace fuzz_checks
