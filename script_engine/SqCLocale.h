#pragma once
// Number text in the "C" locale. Every place of the engine that turns numbers into text or text into
// numbers goes through these functions, so script results never depend on the host's locale: a float
// always prints and parses with "." as its decimal point.
//
// The locale is one process-wide object created at library load (and again by sq_getclocale if a caller
// runs while it is missing); it is only read afterwards, so the functions may be called from any thread.
// They never change the process or thread locale seen by other code.

#include <cstdarg>
#include <cstddef>

// Creates the process-wide "C" locale object when it does not exist yet.
void sq_getclocale();

// Formats into buffer (at most size bytes, always 0-terminated when size > 0) with the "C" locale.
// Returns the length of the complete text without the terminating zero, as snprintf does: a result
// >= size means the text was cut. Returns -1 on an encoding error.
int scsprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int scvsprintf(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

// strtod in the "C" locale.
double scstrtod(const char* text, char** end);
