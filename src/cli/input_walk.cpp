#include "input_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "colour_word.h"
#include "host_files.h"
#include "tim_file.h"
#include "write_png.h"

int InputReport::written_count() const {
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const EntryReport &e) { return e.written(); }));
}

// Entry k of the walk, walked in full, and what came of it under which name.
static EntryReport report_entry(const CoreWalk &walk, const std::string &base_name, uint32_t k) {
    const EntryStep step = walk.walk_entry(base_name, k);
    EntryReport e;
    e.index = walk.entry_index(k);
    e.outcome = step.outcome;
    e.reason = step.pass_over;
    // The name comes from the writers' own rule, whether or not a writer ran.
    e.name = walk.output_name(base_name, e.index);
    e.suffix = e.name.substr(base_name.size(), e.name.size() - base_name.size() - 4);
    return e;
}

namespace {

// The file of a PNG or TIM walk, made from the record as unpacked (TIM) or
// the image the writer was handed (PNG); `made` false with the reason.
struct PictureMaker {
    PictureFormat format;
    std::vector<uint8_t> record;
    std::vector<uint8_t> file;
    std::string tim_fixes, error;
    bool made = false;
    bool encoding = true;  // PNG: the file made, not only checked that it can be
    bool marking = false;  // PNG: also the image of the marked pixels
    std::vector<uint16_t> palette;
    int32_t marked_pixels = 0;
    std::vector<uint8_t> marks_file;

    EntryLook look() {
        EntryLook l;
        if (format == PictureFormat::tim)
            l.record = [this](const uint8_t *bytes, size_t len) { record.assign(bytes, bytes + len); };
        l.handed = [this](const HandedImage &image) { make(image); };
        return l;
    }
    void make(const HandedImage &image) {
        if (format == PictureFormat::tim) {
            TimRepairs repairs;
            made = tim_of_record(record.data(), record.size(), file, repairs, error);
            tim_fixes = repairs.text();
            return;
        }
        const int32_t colours = image.mode == mode_indexed8 ? 256 : image.mode == mode_indexed4 ? 16 : 0;
        // A walk that only names the files needs to know only whether one can be made.
        error = png_form_refusal(image.width, image.height);
        made = error.empty() && (!encoding || encode_png({image.width, image.height, colours, image.rows, image.colours},
                                                         file, error));
        for (int32_t i = 0; i < colours; i++) palette.push_back(word_at(image.colours, i));
        if (made && marking) mark(image);
    }
    static uint16_t word_at(const uint8_t *bytes, int64_t i) {
        return static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    // The word pixel i shows.
    uint16_t pixel_word(const HandedImage &image, int64_t i) const {
        if (image.mode == mode_indexed8) return palette[image.rows[i]];
        if (image.mode == mode_indexed4) return palette[(image.rows[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15];
        return word_at(image.rows, i);
    }
    // An 8-bit palette image (a quarter of the bytes of RGBA to compress):
    // index 1 magenta, every other index the hole.
    void mark(const HandedImage &image) {
        const int64_t pixels = int64_t{image.width} * image.height;
        std::vector<uint8_t> indices(static_cast<size_t>(pixels), 0);
        for (int64_t i = 0; i < pixels; i++) {
            if (word_alpha_class(pixel_word(image, i)) != AlphaClass::semi) continue;
            indices[static_cast<size_t>(i)] = 1;
            marked_pixels++;
        }
        uint8_t palette_words[512] = {};
        const uint16_t magenta = 0x7C1F;  // opaque: bit 15 clear
        palette_words[2] = magenta & 0xFF;
        palette_words[3] = magenta >> 8;
        // Without its layer (libspng failing) the page still shows the image.
        std::string marks_error;
        if (marked_pixels > 0 &&
            !encode_png({image.width, image.height, 256, indices.data(), palette_words}, marks_file, marks_error))
            marked_pixels = 0;
    }
};

}  // namespace

// Written as the core's writers write: a file that cannot be created or
// finished is removed and ends the walk with OutputFailed, the reason given.
static void write_whole(const std::string &path, const std::vector<uint8_t> &bytes) {
    errno = 0;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) throw_output_failure(path.c_str(), false, errno);
    errno = 0;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fflush(f) == 0 && ok;
    const int reason = errno;
    ok = fclose(f) == 0 && ok;
    if (!ok) throw_output_failure(path.c_str(), true, reason);
}

static EntryReport report_picture(const CoreWalk &walk, const std::string &base_name, uint32_t k,
                                  const WalkSettings &settings, PictureFormat format,
                                  const std::string &marks_folder) {
    PictureMaker maker;
    maker.format = format;
    maker.encoding = settings.writing_files;
    maker.marking = format == PictureFormat::png && settings.writing_files && !marks_folder.empty();
    const EntryStep step = walk.walk_entry(base_name, k, maker.look());
    EntryReport e;
    e.index = walk.entry_index(k);
    e.outcome = step.outcome;
    e.reason = step.pass_over;
    const std::string bmp_name = walk.output_name(base_name, e.index);
    e.suffix = bmp_name.substr(base_name.size(), bmp_name.size() - base_name.size() - 4);
    e.name = picture_name(bmp_name, format);
    e.format = format;
    if (!e.written()) return e;
    e.tim_fixes = maker.tim_fixes;
    e.palette = maker.palette;
    e.marked_pixels = maker.marked_pixels;
    if (!maker.made) e.file_error = maker.error;
    else if (settings.writing_files) write_whole(settings.output_folder + e.name, maker.file);
    if (maker.made && !maker.marks_file.empty()) {
        std::string folder_error;
        if (!make_folders(marks_folder, folder_error))
            throw OutputFailed("cannot make folder " + marks_folder + ": " + folder_error);
        write_whole(marks_folder + e.name, maker.marks_file);
    }
    return e;
}

bool walk_input(const std::string &path, const std::string &base_name, const WalkSettings &settings,
                InputReport &report, std::string &error) {
    return walk_input(path, base_name, settings, PictureFormat::bmp, report, error);
}

bool walk_input(const std::string &path, const std::string &base_name, const WalkSettings &settings,
                PictureFormat format, InputReport &report, std::string &error,
                const std::string &marks_folder, const InputOpener &opener) {
    report = InputReport{};
    report.path = path;
    std::vector<uint8_t> held;  // declared first: freed after the stream is closed
    // Closed also when a writer's failure is thrown out of the walk.
    const std::unique_ptr<FILE, int (*)(FILE *)> input(opener ? opener(held, error) : open_input_file(path, error),
                                                       fclose);
    if (input == nullptr) return false;
    {
        // The core writes only its BMP files.
        WalkSettings core = settings;
        core.writing_files = settings.writing_files && format == PictureFormat::bmp;
        const CoreWalk walk(input.get(), core);
        report.is_package = walk.is_package();
        for (uint32_t k = 0; k < walk.entry_count(); k++)
            report.entries.push_back(format == PictureFormat::bmp ? report_entry(walk, base_name, k)
                                                                  : report_picture(walk, base_name, k, settings, format, marks_folder));
    }
    return true;
}

std::string pass_over_reason(const EntryReport &entry) { return pass_over_reason(entry.reason, entry.outcome); }

std::string pass_over_reason(PassOver reason, const EntryOutcome &outcome) {
    if (reason == PassOver::none) return "";
    std::string text = pass_over_text(reason);
    if (reason == PassOver::unknown_method) text += " " + std::to_string(outcome.method);
    if (reason == PassOver::unknown_mode) text += " " + std::to_string(outcome.mode);
    return text;
}

std::string cut_short_note(const EntryReport &entry) {
    const EntryOutcome &o = entry.outcome;
    if (o.loaded <= 0 || o.loaded >= o.size) return "";
    return "block cut short by the end of the file: " + std::to_string(o.loaded) + " of " +
           std::to_string(o.size) + " bytes";
}

std::string skipped_reason(const EntryReport &entry) {
    std::string text = pass_over_reason(entry);
    const std::string note = cut_short_note(entry);
    if (!note.empty()) text += (text.empty() ? "" : "; ") + note;
    return text;
}
