/*
 * Reads files by position, and replaces a file so that the target keeps its old content until a
 * complete new one is renamed over it. begin_staged creates the temporary file, the caller fills
 * it, and commit_staged puts it in place; without a commit the destructor deletes it. Separately,
 * open_if_image tells disc images from plain files before a patch touches them.
 */
#include "patch_files.h"

#include "disc_image.h"
#include "disc_write.h"
#include "host_durable.h"
#include "host_files.h"
#include "host_positions.h"
#include "paco_common.h"

bool open_for_reading(const std::string &path, OpenFile &file, uint64_t &length, std::string &error) {
    file = OpenFile(fopen(path.c_str(), "rb"), fclose);
    if (!file) return fail(error, "cannot read " + path, "it cannot be opened");
    if (!file_length(file.get(), length, error)) return fail(error, "cannot read " + path, error);
    return true;
}

bool read_at(FILE *file, const std::string &path, uint64_t offset, uint8_t *out, size_t n, std::string &error) {
    if (!seek_to(file, offset) || fread(out, 1, n, file) != n)
        return fail(error, "cannot read " + path + " at byte " + thousands(offset));
    return true;
}

StagedOutput::~StagedOutput() {
    if (file != nullptr) fclose(file);
    if (!temp.empty()) remove_file(temp);
}

bool begin_staged(const std::string &target, StagedOutput &out, std::string &error) {
    out.target = final_path(target);
    if (!check_target(out.target, error)) return fail(error, target + ": " + error);
    return create_temp_beside(out.target, out.temp, out.file, error);
}

bool commit_staged(StagedOutput &out, std::string &error) {
    const bool flushed = flush_to_disk(out.file, error);
    // Closed even after a failed flush, and then set to null so that the destructor does not close
    // it again.
    const bool closed = fclose(out.file) == 0;
    out.file = nullptr;
    if (!flushed) return false;
    if (!closed) return fail(error, "cannot write " + out.temp);
    if (!replace_file(out.temp, out.target, error)) return false;
    // The temporary name no longer exists after the rename; emptied, it gives the destructor
    // nothing to remove.
    out.temp.clear();
    return sync_folder_of(out.target, error);
}

bool write_file_staged(const std::string &target, const std::vector<uint8_t> &bytes, std::string &error) {
    StagedOutput out;
    if (!begin_staged(target, out, error)) return false;
    if (fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) return fail(error, "cannot write " + out.temp);
    return commit_staged(out, error);
}

bool open_if_image(const std::string &path, ImageAccess access, DiscImage &image, bool &is_image, std::string &error) {
    is_image = false;
    if (!is_disc_image_file(path)) return true;
    {
        // A trial open, gone at the end of this block, before the real one. Its failure means a
        // plain file, except for a .cue, where the reason is passed on.
        DiscImage tracks;
        std::string why;
        if (!open_disc_tracks(path, tracks, why)) return !ends_with_any_case(path, ".cue") || fail(error, why);
    }
    is_image = true;
    // It says why it cannot open the image itself.
    return open_settled_image(path, image, access) || fail(error, "");
}

