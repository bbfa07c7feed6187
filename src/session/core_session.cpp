#include "core_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// A half-written file is no image: it goes. A file that could not be
// created is left alone, since it may be someone else's.
[[noreturn]] void throw_output_failure(const char *path, bool opened, int error_number) {
    if (opened) remove(path);
    const std::string reason = error_number != 0 ? strerror(error_number) : "the system gave no reason";
    throw OutputFailed(std::string(opened ? "cannot write " : "cannot create ") + path + ": " + reason);
}

bool open_core_session() {
    message_stream = stderr;
    output_failure_hook = throw_output_failure;
    if (packed_buf != nullptr) return true;
    packed_buf = static_cast<uint8_t *>(malloc(packed_buf_size));
    pixel_buf = static_cast<uint8_t *>(malloc(pixel_buf_size));
    dir_buf = static_cast<uint8_t *>(malloc(dir_buf_size));
    if (packed_buf != nullptr && pixel_buf != nullptr && dir_buf != nullptr) return true;
    fprintf(stderr, "paco: insufficient memory\n");
    return false;
}

CoreWalk::CoreWalk(FILE *input, const WalkSettings &settings) {
    in_file = input;
    snprintf(exe_dir, sizeof exe_dir, "%s", settings.output_folder.c_str());
    writing_files = settings.writing_files;
    memset(clut_buf, 0, sizeof clut_buf);
    begin_walk();
}

CoreWalk::~CoreWalk() { in_file = nullptr; }

// The members read the core's state, which a CoreWalk stands for: they are
// members so that nothing asks the core about a walk that is not under way.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
bool CoreWalk::is_package() const { return input_is_package; }
uint32_t CoreWalk::entry_count() const { return walk_entry_count; }
uint64_t CoreWalk::data_base() const { return walk_data_base; }
int32_t CoreWalk::entry_index(uint32_t k) const { return walk_entry_index(k); }

std::string CoreWalk::output_name(const std::string &base_name, int32_t index) const {
    std::vector<char> path(output_path_size);
    build_output_path(path.data(), base_name.c_str(), index);
    return path.data() + strlen(exe_dir);
}

EntryStep CoreWalk::walk_entry(const std::string &base_name, uint32_t k) const {
    ::walk_entry(base_name.c_str(), k);
    EntryStep step;
    step.outcome = entry_outcome;
    step.pass_over = pass_over;
    return step;
}

// walk_entry's steps one by one (src/driver/extract_file.cpp), with a look
// between them.
EntryStep CoreWalk::walk_entry(const std::string &base_name, uint32_t k, const EntryLook &look) const {
    if (load_entry(k)) {
        if (look.block_head)
            look.block_head(packed_buf, static_cast<size_t>(packed_len < block_head_size ? packed_len : block_head_size));
        if (unpack_entry()) {
            if (look.record) look.record(pixel_buf, static_cast<size_t>(pixel_len));
            convert_record(base_name.c_str(), walk_entry_index(k));
            if (look.handed && pass_over == PassOver::none)
                look.handed({entry_outcome.mode, image_width, image_height, pixel_buf, clut_buf});
        }
    }
    EntryStep step;
    step.outcome = entry_outcome;
    step.pass_over = pass_over;
    return step;
}

std::vector<uint16_t> CoreWalk::colour_table_words() const {
    std::vector<uint16_t> words(clut_buf_size / 2);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint16_t>(load_le16(clut_buf + 2 * i));
    return words;
}

// NOLINTEND(readability-convert-member-functions-to-static)

// A POSIX host opens a folder too; paco2bmp turns it down.
FILE *open_input_file(const std::string &path, std::string &error) {
    errno = 0;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = errno != 0 ? strerror(errno) : "cannot be opened";
        return nullptr;
    }
    if (stream_is_folder(f)) {
        fclose(f);
        error = strerror(EISDIR);
        return nullptr;
    }
    return f;
}

