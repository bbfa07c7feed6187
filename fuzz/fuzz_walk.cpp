// Fuzz target for the whole walk. The input is the content of one input file,
// a package or a single block; it is read through in_file exactly as the
// program reads it, unpacked, converted and written. Every output name the
// walk can make (IN.BMP, IN00.BMP .. INVF.BMP) is a link to /dev/null inside
// a private folder, so the writers run in full but nothing reaches the disk.
// A run that ends the process (exit) is a finding: writing to /dev/null never
// fails, so the walk must always come back.
//
// The guard pages catch every access outside a buffer. Inside the buffers,
// the bytes behind the loaded block (packed_len) and behind the unpacked
// record (pixel_len) may still hold an earlier entry's data; the decoder and
// the conversion must not read them. The link wraps unpack_block,
// convert_record and the two writers (see CMakeLists.txt) so that those
// bytes are poisoned for AddressSanitizer while the decoder and the
// conversion run. The 24-bit writer reads nothing but the image's colour
// words, so everything behind them is poisoned while it runs; the indexed
// writer gets the whole buffer open.
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "guarded_buffers.h"
#include "paco2bmp.h"

static const char input_name[] = "IN.PKG";

static void poison_behind(uint8_t *buf, int32_t used, int32_t size) {
    ASAN_POISON_MEMORY_REGION(buf + used, static_cast<size_t>(size - used));
}

static void unpoison(uint8_t *buf, int32_t size) {
    ASAN_UNPOISON_MEMORY_REGION(buf, static_cast<size_t>(size));
}

// The wrapped functions, by their linker names.
extern "C" {
int32_t __real__Z12unpack_blockPh(uint8_t *dest);
void __real__Z14convert_recordPKci(const char *base_name, int32_t entry_index);
void __real__Z13write_rgb_bmpPKci(const char *base_name, int32_t entry_index);
void __real__Z17write_indexed_bmpPKcii(const char *base_name, int32_t entry_index,
                                        int32_t colours);

int32_t __wrap__Z12unpack_blockPh(uint8_t *dest) {
    poison_behind(packed_buf, packed_len, packed_buf_size);
    const int32_t result = __real__Z12unpack_blockPh(dest);
    unpoison(packed_buf, packed_buf_size);
    if (result > pixel_buf_size || (result > 0 && pixel_len != result)) abort();
    return result;
}

void __wrap__Z14convert_recordPKci(const char *base_name, int32_t entry_index) {
    poison_behind(pixel_buf, pixel_len, pixel_buf_size);
    __real__Z14convert_recordPKci(base_name, entry_index);
    unpoison(pixel_buf, pixel_buf_size);
}

void __wrap__Z13write_rgb_bmpPKci(const char *base_name, int32_t entry_index) {
    unpoison(pixel_buf, pixel_buf_size);
    const int64_t words = 2 * int64_t{image_width} * image_height;
    if (words <= pixel_buf_size) poison_behind(pixel_buf, static_cast<int32_t>(words), pixel_buf_size);
    __real__Z13write_rgb_bmpPKci(base_name, entry_index);
}

void __wrap__Z17write_indexed_bmpPKcii(const char *base_name, int32_t entry_index,
                                        int32_t colours) {
    unpoison(pixel_buf, pixel_buf_size);
    __real__Z17write_indexed_bmpPKcii(base_name, entry_index, colours);
}
}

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
