// The ISO 9660 volume: the primary volume descriptor at sector 16 of the
// data track, the descriptors through the terminator, the path tables and
// the directory tree, read depth first with every record checked before it
// is used.
#include <algorithm>
#include <cstring>
#include <set>

#include "disc_image.h"

namespace {

// The top byte is cast before its shift because a byte promotes to int, where a value of 0x80 or
// more shifted by 24 would reach the sign bit.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t le16(const uint8_t *p) { return p[0] | p[1] << 8; }
uint32_t be16(const uint8_t *p) { return p[0] << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

constexpr uint8_t flag_directory = 0x02;
constexpr uint8_t flag_multi_extent = 0x80;
constexpr size_t record_head = 33;  // the fixed part, up to the identifier
// Bounds the scan in read_descriptors, so a volume that has no terminator fails after 64 sectors
// instead of being read on and on.
constexpr uint32_t longest_descriptor_run = 64;
constexpr size_t deepest_folder = 255;  // far beyond ISO 9660's 8 levels, and the stack holds it

// Reads one volume into `image`. A folder's records all go into image.entries before any of its
// subfolders is opened, so siblings lie together and a folder's index is known before its children
// name it as parent. The first fault ends the whole reading.
struct TreeReader {
    DiscImage &image;
    std::string &error;
    const Track &track;
    const std::string &file;  // the data track's file, for messages
    std::vector<uint32_t> open_folders;  // extents of the folders being read, root first
    std::set<uint32_t> read_folders;     // every folder extent read so far, for a shared one
    // One set serves the whole tree because a folder's records are finished before the first
    // subfolder clears it.
    std::set<std::string> folder_names;  // the names of the folder being read so far

    // Returns false so that a check can set the message and leave in one statement.
    bool fail(uint32_t lba, const std::string &what) {
        error = file + ": sector " + std::to_string(lba) + ": " + what;
        return false;
    }

    // Spans are added in reading order and may touch or overlap; read() hands them to merge_spans
    // once the tree is complete.
    void use(uint32_t first, uint32_t count) {
        if (count > 0) image.used.push_back({first, count});
    }

    // The sum is taken in 64 bits, since an address near the top of 32 bits plus a length would
    // wrap round and seem to lie inside the track.
    bool within_track(uint32_t lba, uint32_t sectors) const {
        return lba >= track.first_lba && static_cast<uint64_t>(lba) + sectors <= track.end_lba();
    }

    // An extent of no sectors passes whatever its address, so an empty file may point anywhere.
    // The message blames `record_lba`, the sector holding the record, not the extent itself.
    bool check_extent(uint32_t record_lba, const std::string &path, uint32_t lba, uint32_t sectors) {
        if (sectors == 0 || within_track(lba, sectors)) return true;
        return fail(record_lba, "\"" + path + "\": its extent, sectors " + std::to_string(lba) + " to " +
                                    std::to_string(static_cast<uint64_t>(lba) + sectors - 1) + ", lies outside track " +
                                    std::to_string(track.number) + " (sectors " + std::to_string(track.first_lba) +
                                    " to " + std::to_string(static_cast<uint64_t>(track.end_lba()) - 1) + ")");
    }

    // The XA field: behind the identifier and its padding byte, group and
    // user id, the attributes (big-endian), "XA", the file number.
    static void read_xa(const uint8_t *record, size_t length, DiscEntry &e) {
        const size_t name_length = record[32];
        // The field starts at an even offset: a name of 12 bytes gives 33 + 12 + 1 = 46, one of 11
        // gives 33 + 11 = 44 with no padding.
        const size_t system_use = record_head + name_length + (name_length % 2 == 0 ? 1 : 0);
        // A record too short for the 14 bytes is no fault; the entry just keeps its defaults.
        if (system_use + 14 > length) return;
        const uint8_t *xa = record + system_use;
        if (xa[6] != 'X' || xa[7] != 'A') return;
        e.has_xa = true;
        e.xa_attributes = static_cast<uint16_t>(be16(xa + 4));
        e.xa_file_number = xa[8];
        // Interleaved is tested first, so a file with both attributes set counts as mixed.
        if (e.xa_attributes & xa_interleaved) e.form = SectorForm::mixed;
        else if (e.xa_attributes & xa_form2) e.form = SectorForm::form2;
    }

    // "NAME.EXT;1" -> "NAME.EXT", "NAME.;1" -> "NAME"; a name of dots only
    // stays as it is, to be refused.
    static std::string plain_name(const uint8_t *identifier, size_t length) {
        std::string name(reinterpret_cast<const char *>(identifier), length);
        const size_t semicolon = name.find(';');
        // With the version gone, "A.TXT;1" and "A.TXT;2" in one folder become the same name, and
        // take_record refuses the second.
        if (semicolon != std::string::npos) name.erase(semicolon);
        if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string::npos) name.pop_back();
        return name;
    }

    // One record at `offset` of the directory sector `lba`; false on a fault.
    bool take_record(const uint8_t *sector, uint32_t lba, size_t offset, int parent, const std::string &folder_path,
                     std::vector<size_t> &subfolders) {
        const uint8_t *r = sector + offset;
        const size_t length = r[0];
        const std::string where = "directory \"" + (folder_path.empty() ? "/" : folder_path) + "\", record at byte " +
                                  std::to_string(offset);
        // The shortest record is 34 bytes, the fixed part and a name of one byte. This check and
        // the next come before any other field is read: together they put r[0] to r[33] inside the
        // sector buffer.
        if (length < record_head + 1) return fail(lba, where + ": a record of " + std::to_string(length) + " bytes");
        if (offset + length > iso_sector_size) return fail(lba, where + ": the record crosses the sector's end");
        const size_t name_length = r[32];
        if (name_length == 0 || record_head + name_length > length)
            return fail(lba, where + ": its name runs past the record");
        // The folder's own records, "." and "..".
        if (name_length == 1 && (r[33] == 0 || r[33] == 1)) return true;
        DiscEntry e;
        e.name = plain_name(r + 33, name_length);
        const std::string refusal = name_refusal(e.name);
        if (!refusal.empty()) return fail(lba, where + ": " + refusal);
        e.path = folder_path.empty() ? e.name : folder_path + "/" + e.name;
        const uint8_t flags = r[25];
        e.is_folder = (flags & flag_directory) != 0;
        // Summed in 64 bits so that the check below can see an overflow. A location of 1000 with 2
        // attribute sectors puts the data at 1002.
        const uint64_t extent = static_cast<uint64_t>(le32(r + 2)) + r[1];  // behind any extended attribute record
        if (extent > UINT32_MAX) return fail(lba, where + ": an extent past the last sector address");
        e.lba = static_cast<uint32_t>(extent);
        e.size = le32(r + 10);
        // Rounded up, in 64 bits because a size near 4 GiB would wrap: 2,049 bytes give 4,096 /
        // 2,048 = 2 sectors.
        e.sectors = static_cast<uint32_t>((static_cast<uint64_t>(e.size) + iso_sector_size - 1) / iso_sector_size);
        e.record_lba = lba;
        e.record_offset = static_cast<uint16_t>(offset);
        e.record_length = static_cast<uint8_t>(length);
        e.parent = parent;
        read_xa(r, length, e);
        if (flags & flag_multi_extent)
            return fail(lba, "\"" + e.path + "\": a file of several extents, which is not read");
        // The location is compared as stored, before the attribute sectors were added to it.
        if (le32(r + 2) != be32(r + 6) || e.size != be32(r + 14))
            return fail(lba, "\"" + e.path + "\": its little- and big-endian fields disagree");
        if (!check_extent(lba, e.path, e.lba, e.sectors)) return false;
        if (!folder_names.insert(e.name).second)
            return fail(lba, "\"" + e.path + "\": a second entry of this name in its folder");
        // The size is the index this entry gets from the push_back below, so nothing may be added
        // in between. A folder's own sectors are marked by read_folder, not here.
        if (e.is_folder) subfolders.push_back(image.entries.size());
        else use(e.lba, e.sectors);
        image.entries.push_back(e);
        return true;
    }

    // Reads one folder and then, by recursion, those below it. `self` is its index in
    // image.entries, or -1 for the root, which has no entry and whose record lies in the primary
    // descriptor's sector.
    bool read_folder(uint32_t lba, uint32_t size, int self, const std::string &path) {
        const std::string shown = path.empty() ? "/" : path;
        const uint32_t record_lba = self < 0 ? track.start_lba + 16 : image.entries[self].record_lba;
        // An open folder is in read_folders as well, so this test must come first to tell a loop
        // from a folder reached by two paths.
        if (std::find(open_folders.begin(), open_folders.end(), lba) != open_folders.end())
            return fail(record_lba, "directory \"" + shown + "\" at sector " + std::to_string(lba) + " contains itself");
        if (read_folders.count(lba) != 0)
            return fail(record_lba, "directory \"" + shown + "\" at sector " + std::to_string(lba) +
                                        " is also another directory");
        // Refused here because check_extent lets an extent of no sectors pass.
        if (size == 0) return fail(record_lba, "directory \"" + shown + "\" has no records");
        const uint32_t sectors = (size + iso_sector_size - 1) / iso_sector_size;
        if (!check_extent(record_lba, shown, lba, sectors)) return false;
        use(lba, sectors);
        // Each level keeps a sector buffer on the stack, so depth must be bounded: 255 levels take
        // 522,240 bytes for the buffers alone.
        if (open_folders.size() == deepest_folder)
            return fail(record_lba, "directory \"" + shown + "\" lies more than " + std::to_string(deepest_folder) +
                                        " folders deep");
        open_folders.push_back(lba);
        read_folders.insert(lba);
        folder_names.clear();
        std::vector<size_t> subfolders;
        uint8_t sector[iso_sector_size];
        for (uint32_t k = 0; k < sectors; k++) {
            if (!read_data_sector(image, lba + k, sector, error)) return false;
            // Only the last sector may be partly filled: a folder of 5,000 bytes has 3 sectors,
            // and the last ends at 5,000 - 4,096 = 904.
            const size_t end = k + 1 == sectors ? size - k * iso_sector_size : iso_sector_size;
            // Records never cross a sector; a zero length byte ends the sector's records.
            size_t offset = 0;
            while (offset < end && sector[offset] != 0) {
                if (!take_record(sector, lba + k, offset, self, path, subfolders)) return false;
                // take_record has refused lengths under 34 or past the sector's end, so the offset
                // moves on and stays within the buffer.
                offset += sector[offset];
            }
        }
        for (size_t i : subfolders) {
            // A copy, since the call below adds to image.entries, which may move its elements
            // while the path passed by reference is still in use.
            const DiscEntry e = image.entries[i];
            if (!read_folder(e.lba, e.size, static_cast<int>(i), e.path)) return false;
        }
        // The folder is no longer open but stays in read_folders, so a later record pointing at it
        // is still refused.
        open_folders.pop_back();
        return true;
    }

    // Sector 16 on: descriptors until the terminator, the primary one kept.
    bool read_descriptors(uint8_t *primary) {
        const uint32_t first = track.start_lba + 16;
        bool have_primary = false;
        uint8_t sector[iso_sector_size];
        for (uint32_t k = 0;; k++) {
            const uint32_t lba = first + k;
            if (k == longest_descriptor_run) return fail(lba, "no volume descriptor terminator in sectors " +
                                                               std::to_string(first) + " to " + std::to_string(lba - 1));
            if (!read_data_sector(image, lba, sector, error)) return false;
            if (memcmp(sector + 1, "CD001", 5) != 0) {
                if (k == 0) return fail(lba, "no ISO 9660 volume descriptor (\"CD001\")");
                return fail(lba, "a volume descriptor without \"CD001\"");
            }
            // The first primary descriptor counts; later ones are passed over.
            if (sector[0] == 1 && !have_primary) {
                memcpy(primary, sector, iso_sector_size);
                have_primary = true;
            }
            if (sector[0] == 255) {
                // With the terminator at k = 1 this marks 16 + 1 + 1 = 18 sectors.
                use(track.start_lba, 16 + k + 1);  // the system area and the descriptors
                if (!have_primary) return fail(first, "no primary volume descriptor");
                return true;
            }
        }
    }

    // Marks the path tables as used without reading them. A location of 0 stands for no table, and
    // one outside the track is skipped, not reported.
    void use_path_tables(const uint8_t *pvd) {
        const uint32_t size = le32(pvd + 132);
        const uint32_t sectors = (size + iso_sector_size - 1) / iso_sector_size;
        const uint32_t locations[] = {le32(pvd + 140), le32(pvd + 144), be32(pvd + 148), be32(pvd + 152)};
        for (uint32_t lba : locations)
            if (lba != 0 && within_track(lba, sectors)) use(lba, sectors);
    }

    bool read() {
        uint8_t pvd[iso_sector_size];
        if (!read_descriptors(pvd)) return false;
        const uint32_t pvd_lba = track.start_lba + 16;
        // Extents are counted in logical blocks but used here as sector addresses, which holds
        // only when both have the same size.
        if (le16(pvd + 128) != iso_sector_size)
            return fail(pvd_lba, "logical blocks of " + std::to_string(le16(pvd + 128)) + " bytes (only 2,048 are read)");
        image.volume_sectors = le32(pvd + 80);
        image.volume_id.assign(reinterpret_cast<const char *>(pvd + 40), 32);
        while (!image.volume_id.empty() && image.volume_id.back() == ' ') image.volume_id.pop_back();
        use_path_tables(pvd);
        const uint8_t *root = pvd + 156;
        if (root[0] < 34) return fail(pvd_lba, "the root directory record is " + std::to_string(root[0]) + " bytes long");
        if (!read_folder(le32(root + 2) + root[1], le32(root + 10), -1, "")) return false;
        // Must come last, when the descriptors, path tables, folders and files have all added
        // their spans.
        merge_spans(image.used);
        return true;
    }

};

}  // namespace

// Needs image.tracks, image.files and image.data_track filled in beforehand. The reader keeps
// references into them, so they must not be resized meanwhile. After a failure the entries and
// spans gathered so far remain in `image`.
bool read_file_system(DiscImage &image, std::string &error) {
    const Track &track = image.tracks[image.data_track];
    TreeReader reader{image, error, track, image.files[track.file].path, {}, {}, {}};
    return reader.read();
}
