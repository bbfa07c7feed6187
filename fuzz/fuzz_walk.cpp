// Fuzz target for the whole walk. The input is the content of one input file,
// a package or a single block; it is read through in_file exactly as the
// program reads it, unpacked, converted and written. Every output name the
// walk can make (IN.BMP, IN00.BMP .. INVF.BMP) is a link to /dev/null inside
// a private folder, so the writers run in full but nothing reaches the disk.
// A run that ends the process (exit) is a finding: writing to /dev/null never
// fails, so the walk must always come back.
#include <unistd.h>

#include <cstring>
#include <string>

#include "guarded_buffers.h"
#include "paco2bmp.h"

static const char input_name[] = "IN.PKG";

// The links are made, and removed at exit, through build_output_path itself,
// so they always carry the names the writers open.
static void link_output_names(bool make) {
    char path[output_path_size];
    for (int32_t index = -1; index < 512; index++) {
        build_output_path(path, "IN", index);
        if (!make) {
            unlink(path);
        } else if (symlink("/dev/null", path) != 0) {
            perror(path);
            abort();
        }
    }
}

static void remove_output_folder() {
    link_output_names(false);
    rmdir(exe_dir);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    obtain_guarded_buffers();
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/paco2bmp-fuzz-XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    dir += '/';
    snprintf(exe_dir, sizeof exe_dir, "%s", dir.c_str());
    link_output_names(true);
    atexit(remove_output_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Every run starts like a fresh process: no colour tables yet.
    memset(clut_buf, 0, sizeof clut_buf);
    in_file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (in_file == nullptr) abort();
    extract_file(input_name);
    fclose(in_file);
    in_file = nullptr;
    return 0;
}
