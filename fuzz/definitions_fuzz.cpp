// Feeds arbitrary bytes to the catalogue build: the input becomes two weapon
// files (split at its first 0xFF byte, so warhead types can name each other)
// and one shield file. Nothing may crash, hang or leak out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "definitions/catalogue.h"
#include "shell/headless.h"

namespace {

std::string folder;

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_headless_allegro();
    char name[] = "/tmp/ordnivan-fuzz-XXXXXX";
    folder = mkdtemp(name);
    mkdir((folder + "/weapons").c_str(), 0755);
    mkdir((folder + "/shields").c_str(), 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0xff, size));
    size_t first = split ? static_cast<size_t>(split - data) : size;
    write_file(folder + "/weapons/a.wep", data, first);
    if (split)
        write_file(folder + "/weapons/b.wep", split + 1, size - first - 1);
    else
        unlink((folder + "/weapons/b.wep").c_str());
    write_file(folder + "/shields/a.shl", data, size);
    build_catalogue(folder.c_str());
    free_catalogue();
    return 0;
}
