// Start-up: choose the input, find the output folder, obtain the buffers,
// open the input and walk it.
#include <cstdlib>
#include <cstring>

#include "paco2bmp.h"

// exe_dir keeps only the folder part of the executable's path, so a long
// executable name never decides whether the folder fits.
static void set_exe_dir(const char *exe_path) {
    size_t dir_len = strlen(exe_path);
    while (dir_len > 0 && !is_path_separator(exe_path[dir_len - 1])) dir_len--;
    if (dir_len >= sizeof exe_dir) {
        printf("file create error![%s]\n", exe_path);
        exit(1);
    }
    memcpy(exe_dir, exe_path, dir_len);
    exe_dir[dir_len] = '\0';
}

// Opens the input for binary reading, through a static stream buffer so the
// run allocates nothing beyond its three buffers but the stream itself. A
// POSIX host also opens a folder this way; that is no input file, just as the
// Windows runtime refuses to open one.
static FILE *open_input(const char *path) {
    static char in_stream_buffer[BUFSIZ];
    FILE *f = fopen(path, "rb");
    if (f == nullptr) return nullptr;
    if (stream_is_folder(f)) {
        fclose(f);
        return nullptr;
    }
    setvbuf(f, in_stream_buffer, _IOFBF, sizeof in_stream_buffer);
    return f;
}

void extract_main(int argc, char **argv) {
    static char in_path[path_max];

    if (argc >= 2) {
        if (strlen(argv[1]) >= sizeof in_path) {
            printf("file open error![%s]\n", argv[1]);
            exit(1);
        }
        strcpy(in_path, argv[1]);
    } else {
        char chosen[256];
        chosen[0] = '\0';
        if (!open_file_dialog(chosen, sizeof chosen)) exit(1);
        strcpy(in_path, chosen);
    }

    set_exe_dir(argv[0]);

    // All three are requested before any result is looked at.
    packed_buf = static_cast<uint8_t *>(malloc(packed_buf_size));
    pixel_buf = static_cast<uint8_t *>(malloc(pixel_buf_size));
    dir_buf = static_cast<uint8_t *>(malloc(dir_buf_size));
    if (packed_buf == nullptr || pixel_buf == nullptr || dir_buf == nullptr) {
        printf("insufficient memory!\n");
        exit(1);
    }

    in_file = open_input(in_path);
    if (in_file == nullptr) {
        printf("file open error![%s]\n", in_path);
        exit(1);
    }

    extract_file(in_path);

    fclose(in_file);
    free(packed_buf);
    free(pixel_buf);
    free(dir_buf);
    exit(0);
}
