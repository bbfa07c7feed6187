// Stands in for the common dialog inside a test build of the Windows host:
// linked in place of the import of GetOpenFileNameA, it reports on standard
// error every field of the request the host hands over, then either cancels
// or, when PACO2BMP_PROBE_CHOICE is set, "chooses" that path.
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void print_bytes(const char *name, const char *bytes, size_t count) {
    fprintf(stderr, "%s=", name);
    for (size_t i = 0; i < count; i++) fprintf(stderr, "%02X", static_cast<unsigned char>(bytes[i]));
    fprintf(stderr, "\n");
}

// Length of a double-NUL list, both final NULs included.
static size_t list_length(const char *list) {
    size_t n = 0;
    while (list[n] != '\0' || list[n + 1] != '\0') n++;
    return n + 2;
}

static BOOL WINAPI probe_open_file_name(OPENFILENAMEA *request) {
    fprintf(stderr, "lStructSize=%lu\n", request->lStructSize);
    fprintf(stderr, "hwndOwner=%p\n", static_cast<void *>(request->hwndOwner));
    print_bytes("lpstrFilter", request->lpstrFilter, list_length(request->lpstrFilter));
    fprintf(stderr, "nFilterIndex=%lu\n", request->nFilterIndex);
    fprintf(stderr, "lpstrFile[0]=%d\n", request->lpstrFile[0]);
    fprintf(stderr, "nMaxFile=%lu\n", request->nMaxFile);
    fprintf(stderr, "Flags=0x%lX\n", request->Flags);

    // Everything else must be zero: copy the record, clear the fields above
    // and look at every byte that is left, the later versions' tail included.
    OPENFILENAMEA rest;
    memcpy(&rest, request, sizeof rest);
    rest.lStructSize = 0;
    rest.lpstrFilter = nullptr;
    rest.nFilterIndex = 0;
    rest.lpstrFile = nullptr;
    rest.nMaxFile = 0;
    rest.Flags = 0;
    size_t nonzero = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&rest);
    for (size_t i = 0; i < sizeof rest; i++) nonzero += bytes[i] != 0;
    fprintf(stderr, "other nonzero bytes=%zu of %zu\n", nonzero, sizeof rest);

    const char *choice = getenv("PACO2BMP_PROBE_CHOICE");
    if (choice == nullptr) return FALSE;
    snprintf(request->lpstrFile, request->nMaxFile, "%s", choice);
    return TRUE;
}

// The host calls through the import table's pointer; defining that pointer
// here keeps the linker from taking the real one from the import library.
extern "C" {
extern BOOL(WINAPI *const probe_import)(OPENFILENAMEA *) __asm__("__imp__GetOpenFileNameA@4");
BOOL(WINAPI *const probe_import)(OPENFILENAMEA *) = probe_open_file_name;
}
