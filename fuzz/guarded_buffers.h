// Working buffers for the fuzz targets: each one has exactly the size the
// program obtains and ends right at an inaccessible page, so a read or write
// one byte past its end faults even in a build without sanitizers. A second
// inaccessible page in front catches runs below the start.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "paco2bmp.h"

static uint8_t *guarded_buffer(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    auto *base = static_cast<uint8_t *>(
        mmap(nullptr, body + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED || mprotect(base + page, body, PROT_READ | PROT_WRITE) != 0) {
        perror("guarded_buffer");
        abort();
    }
    // The buffer's last byte is the last accessible byte before the rear guard.
    return base + page + body - size;
}

static void obtain_guarded_buffers() {
    packed_buf = guarded_buffer(packed_buf_size);
    pixel_buf = guarded_buffer(pixel_buf_size);
    dir_buf = guarded_buffer(dir_buf_size);
}

// The targets link the driver but have no host layer: there is no one to ask.
bool open_file_dialog(char *, size_t) { return false; }
