// The language-file compiler: turns a translator's UTF-8 source into the
// scrambled language file that the program reads, and prints a language file
// back as such a source.
//
// Source format: one string a line, its number (0 to one below
// kLangStringNumberEnd of string_numbers.h), one blank and the text, which
// runs to the line end (LF or CR LF) and keeps any leading or trailing
// blanks. Lines beginning with "#" and lines of blanks only are ignored; a
// UTF-8 byte order mark at the start is skipped. A number alone (or followed
// by its blank only) gives an empty string, which is stored as absent (from
// 66 on the program then shows its built-in English, see language.h). Texts are stored in code page 437, at most 255 bytes each.
//
// The output is deterministic, in the layout of language.h: the 596-byte
// index (version 65, the extension's marker and offset, zeros up to byte
// 134, 66 entries of offset, length and a zero byte; absent strings have
// offset 0 and length 0), the records of 0..65 in the order of their
// numbers, then the extension's index with an entry for every number from
// 66 up to below kLangStringNumberEnd, and its records in the same order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Compiles the source text `source` (named `sourceName` in messages) with the
// two language keys. Returns true and the file's bytes in `*file`; false and
// one message "SOURCE:LINE: what is wrong" per refused line in `*errors`.
// REQUIRES: both keys non-empty.
bool CompileLanguageSource(std::string_view source, std::string_view sourceName,
                           std::string_view firstKey, std::string_view secondKey,
                           std::string* file, std::vector<std::string>* errors);

// Prints the language file `file` (named `fileName` in messages) as source
// lines "N text" in UTF-8, one for each string whose text is not empty, the
// extension's after the fixed ones, so that the result compiles back to the
// same bytes. Returns false and a message "FILE: what is wrong" when the file
// is too short for its index or has another version. On true `*error` is
// empty, or says why a damaged extension was left out of the dump.
bool DumpLanguageFile(std::string_view file, std::string_view fileName, std::string_view firstKey,
                      std::string_view secondKey, std::string* source, std::string* error);

// The netattach-strings command line: "compile SOURCE OUTPUT" or
// "dump FILE", with the keys of this build. Returns the exit status: 0 on
// success, 1 when a source is refused, a file cannot be read or written, or
// the command line is wrong. Messages go to standard error; a refused source
// leaves no output file.
int RunStringsTool(int argc, char** argv);
