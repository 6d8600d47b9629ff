// The player's own files (replays, saved matches): where they live, and
// how they are written so that a crash or a power cut at any moment leaves
// the old file or the new one whole, and read without ever taking more
// than a file of theirs can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// $XDG_DATA_HOME/ordnivan, or ~/.local/share/ordnivan; empty when neither
// can be named (a relative XDG_DATA_HOME is ignored, as the base
// directory rules say).
std::string player_data_folder();
// Makes the folder and every folder above it that is missing.
bool make_folders(const std::string& path);
// Writes bytes to the path through a file beside it, flushed to the disk
// and renamed into place.
bool write_file_atomically(const std::string& path, const std::string& bytes);
// The whole file, when it can be read and holds at most `most` bytes.
bool read_whole_file(const std::string& path, size_t most, std::string* bytes);

// Little-endian numbers, as the files are written.
inline void put_u8(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xffu));
}
inline void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
}
inline void put_u64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
}
