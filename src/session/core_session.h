// paco's one way into the shared core. The core (include/paco2bmp.h) works
// on global state: buffers, the open input, the folder outputs are named
// into, whether the writers create files, the colour tables of the last
// record, where messages go. Every part of it that a walk reads is set here
// and nowhere else, so no command depends on the order of its own calls:
//   open_core_session()   once, before any walk;
//   CoreWalk walk(file, settings)   sets the state and reads the header and
//       directory; then walk.walk_entry(...) for each entry, each giving
//       the entry's outcome; the walk ends with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "paco2bmp.h"

// Obtains the core's working buffers, once per process, and sends the
// core's messages to standard error, so that standard output carries only
// what a command reports. A writer that fails no longer ends the process:
// a file it could not finish is removed, and OutputFailed is thrown out of
// the walk. False (with a message on standard error) when memory is short.
bool open_core_session();

// A BMP file that could not be created or written: "cannot create
// out/MAP00.BMP: Read-only file system", "cannot write out/MAP00.BMP: No
// space left on device".
struct OutputFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws OutputFailed for `path` with the system's reason for
// `error_number`; a file that was opened (and so is half-written) is
// removed first. The core's writers fail through it, and so do paco's own
// writers of other picture files.
[[noreturn]] void throw_output_failure(const char *path, bool opened, int error_number);

// How the writers treat the entries of a walk.
struct WalkSettings {
    // Put before every output name: empty, or folders ending in a separator;
    // shorter than path_max (the caller checks).
    std::string output_folder;
    // On, the writers create the BMP files; off, they only name them and
    // every outcome is decided exactly as when writing.
    bool writing_files = false;
};

// What the walk learnt of one entry.
struct EntryStep {
    EntryOutcome outcome{};                // -1 where the walk did not get that far
    PassOver pass_over = PassOver::none;  // none when the entry reached its writer
    bool written() const { return pass_over == PassOver::none; }
};

// The image a writer is handed (image_width, image_height, the rows at the
// start of pixel_buf, the colour table buffer), valid during the call only.
struct HandedImage {
    int32_t mode = 0;                  // 2, 8 or 9
    int32_t width = 0, height = 0;     // pixels
    const uint8_t *rows = nullptr;     // top row first: colour words, indices, or 4-bit pairs left pixel high
    const uint8_t *colours = nullptr;  // the colour table buffer's 256 words
};

// The bytes of an entry on its way through the walk, for those who look.
struct EntryLook {
    // The loaded block's first bytes (up to block_head_size), once loaded.
    std::function<void(const uint8_t *head, size_t len)> block_head;
    // The unpacked record, before the conversion moves its rows.
    std::function<void(const uint8_t *record, size_t len)> record;
    // The converted image, once it has reached its writer.
    std::function<void(const HandedImage &image)> handed;
};

// One walk of one open input. Construction points the core at `input`
// (which stays the caller's to close), sets the output folder and the
// writers' switch, zeroes the colour tables as at the start of a run of
// paco2bmp, and reads the header and directory. Destruction leaves the
// core without an input.
class CoreWalk {
public:
    CoreWalk(FILE *input, const WalkSettings &settings);
    ~CoreWalk();
    CoreWalk(const CoreWalk &) = delete;
    CoreWalk &operator=(const CoreWalk &) = delete;

    bool is_package() const;
    // The entries the walk visits: 1 for a single block.
    uint32_t entry_count() const;
    // The package's data_base (0 for a single block).
    uint64_t data_base() const;
    // Entry k's output suffix index: its directory position, -1 for a single block.
    int32_t entry_index(uint32_t k) const;
    // The name the writers give the output of position `index`, without the
    // output folder.
    std::string output_name(const std::string &base_name, int32_t index) const;

    // Entry k in full, exactly as paco2bmp walks it: load, unpack, convert
    // and write (or only name) its image.
    EntryStep walk_entry(const std::string &base_name, uint32_t k) const;
    // The same walk, showing `look` the entry's bytes on the way.
    EntryStep walk_entry(const std::string &base_name, uint32_t k, const EntryLook &look) const;

    // The colour words the last indexed record left in the core's colour
    // tables (all of them, zero where no record wrote).
    std::vector<uint16_t> colour_table_words() const;
};

// Opens an input as paco2bmp does: for binary reading, and never a folder.
// Null with the reason when it cannot.
FILE *open_input_file(const std::string &path, std::string &error);
