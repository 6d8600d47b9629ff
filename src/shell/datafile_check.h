// A structural check of an Allegro datafile before the library loads it.
// The library trusts every size and type it reads, so a truncated or
// damaged file would crash it; this walk finds such faults first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Checks the bytes of a datafile (the whole file, or its decompressed
// contents after the 4-byte packfile magic). Returns an empty string when
// every object is whole, else what is wrong.
std::string check_datafile_bytes(const uint8_t* data, size_t size);

// Reads a datafile (uncompressed, or compressed as a whole) and checks it.
// Returns an empty string when the library can load it safely.
std::string check_datafile_file(const char* path);
