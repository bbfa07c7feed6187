// The ISO 9660 volume: the descriptors from sector 16 of the data track
// through the terminator; of the primary descriptor and of every
// supplementary one (Joliet included) the path tables and the directory
// tree, read depth first with every record checked before it is used. The
// primary tree gives the entries; the others' records are matched to them,
// so that a writer changes every record of a file.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

#include "disc_image.h"
#include "paco_common.h"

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

// One descriptor's tree: the descriptor and where it lies, whether its
// names are Joliet's (UCS-2, big-endian), its files and folders.
struct Tree {
    uint32_t descriptor_lba = 0;  // 0: none read yet
    std::vector<uint8_t> descriptor;
    bool joliet = false;
    std::vector<DiscEntry> entries;
    std::string name() const {
        return joliet ? "the Joliet tree" : "the tree of the descriptor at sector " + std::to_string(descriptor_lba);
    }
};

// "%/@", "%/C" or "%/E" among a supplementary descriptor's escape sequences.
bool is_joliet(const uint8_t *descriptor) {
    const uint8_t *escapes = descriptor + 88;
    for (size_t i = 0; i + 3 <= 32; i++)
        if (escapes[i] == '%' && escapes[i + 1] == '/' && (escapes[i + 2] == '@' || escapes[i + 2] == 'C' || escapes[i + 2] == 'E'))
            return true;
    return false;
}

// UCS-2 (big-endian) as UTF-8; a lone byte at the end is dropped.
std::string utf8_of_ucs2(const uint8_t *bytes, size_t length) {
    std::string out;
    for (size_t i = 0; i + 1 < length; i += 2) append_utf8(out, be16(bytes + i));
    return out;
}

struct TreeReader {
    DiscImage &image;
    std::string &error;
    const Track &track;
    const std::string &file;  // the data track's file, for messages
    std::vector<DiscEntry> &entries;  // the tree's files and folders, as read
    bool joliet = false;
    std::vector<uint32_t> open_folders;  // extents of the folders being read, root first
    std::set<uint32_t> read_folders;     // every folder extent read so far, for a shared one
    // One set serves the whole tree because a folder's records are finished before the first
    // subfolder clears it.
    std::set<std::string> folder_names;  // the names of the folder being read so far

    bool fail(uint32_t lba, const std::string &what) { return sector_fail(file, lba, what, error); }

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

    // An extent past a track file cut short is read as damaged, not refused.
    bool check_extent(uint32_t record_lba, const std::string &path, uint32_t lba, uint32_t sectors) {
        if (sectors == 0 || (lba >= track.first_lba && uint64_t{lba} + sectors <= data_track_reach(image))) return true;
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
    std::string plain_name(const uint8_t *identifier, size_t length) const {
        std::string name = joliet ? utf8_of_ucs2(identifier, length)
                                  : std::string(reinterpret_cast<const char *>(identifier), length);
        const size_t semicolon = name.find(';');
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
        const uint64_t extent = static_cast<uint64_t>(le32(r + 2)) + r[1];  // behind any extended attribute record
        if (extent > UINT32_MAX) return fail(lba, where + ": an extent past the last sector address");
        e.lba = static_cast<uint32_t>(extent);
        e.size = le32(r + 10);
        e.sectors = static_cast<uint32_t>((static_cast<uint64_t>(e.size) + iso_sector_size - 1) / iso_sector_size);
        e.record_lba = lba;
        e.record_offset = static_cast<uint16_t>(offset);
        e.record_length = static_cast<uint8_t>(length);
        e.parent = parent;
        read_xa(r, length, e);
        if (flags & flag_multi_extent)
            return fail(lba, "\"" + e.path + "\": a file of several extents, which is not read");
        if (le32(r + 2) != be32(r + 6) || e.size != be32(r + 14))
            return fail(lba, "\"" + e.path + "\": its little- and big-endian fields disagree");
        if (!check_extent(lba, e.path, e.lba, e.sectors)) return false;
        if (!folder_names.insert(e.name).second)
            return fail(lba, "\"" + e.path + "\": a second entry of this name in its folder");
        if (e.is_folder) subfolders.push_back(entries.size());
        else use(e.lba, e.sectors);
        entries.push_back(e);
        return true;
    }

    bool read_folder(uint32_t descriptor_lba, uint32_t lba, uint32_t size, int self, const std::string &path) {
        const std::string shown = path.empty() ? "/" : path;
        const uint32_t record_lba = self < 0 ? descriptor_lba : entries[static_cast<size_t>(self)].record_lba;
        if (std::find(open_folders.begin(), open_folders.end(), lba) != open_folders.end())
            return fail(record_lba, "directory \"" + shown + "\" at sector " + std::to_string(lba) + " contains itself");
        if (read_folders.count(lba) != 0)
            return fail(record_lba, "directory \"" + shown + "\" at sector " + std::to_string(lba) +
                                        " is also another directory");
        if (size == 0) return fail(record_lba, "directory \"" + shown + "\" has no records");
        const uint32_t sectors = (size + iso_sector_size - 1) / iso_sector_size;
        if (!check_extent(record_lba, shown, lba, sectors)) return false;
        use(lba, sectors);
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
            const size_t end = k + 1 == sectors ? size - k * iso_sector_size : iso_sector_size;
            // Records never cross a sector; a zero length byte ends the sector's records.
            size_t offset = 0;
            while (offset < end && sector[offset] != 0) {
                if (!take_record(sector, lba + k, offset, self, path, subfolders)) return false;
                offset += sector[offset];
            }
        }
        for (size_t i : subfolders) {
            const DiscEntry e = entries[i];
            if (!read_folder(descriptor_lba, e.lba, e.size, static_cast<int>(i), e.path)) return false;
        }
        open_folders.pop_back();
        return true;
    }

    // The descriptor's path tables and tree; the root's record is the
    // descriptor's.
    bool read_tree(uint32_t descriptor_lba, const uint8_t *descriptor) {
        if (le16(descriptor + 128) != iso_sector_size)
            return fail(descriptor_lba, "logical blocks of " + std::to_string(le16(descriptor + 128)) +
                                            " bytes (only 2,048 are read)");
        use_path_tables(descriptor);
        const uint8_t *root = descriptor + 156;
        if (root[0] < 34)
            return fail(descriptor_lba, "the root directory record is " + std::to_string(root[0]) + " bytes long");
        return read_folder(descriptor_lba, le32(root + 2) + root[1], le32(root + 10), -1, "");
    }

    void use_path_tables(const uint8_t *descriptor) {
        const uint32_t size = le32(descriptor + 132);
        const uint32_t sectors = (size + iso_sector_size - 1) / iso_sector_size;
        const uint32_t locations[] = {le32(descriptor + 140), le32(descriptor + 144), be32(descriptor + 148),
                                      be32(descriptor + 152)};
        for (uint32_t lba : locations)
            if (lba != 0 && within_track(lba, sectors)) use(lba, sectors);
    }
};

// Sector 16 on: descriptors until the terminator. The first primary one
// gives the volume; it and every other primary or supplementary one
// (types 1 and 2) are trees, `trees[0]` the first primary's.
bool read_descriptors(DiscImage &image, const Track &track, const std::string &file, std::vector<Tree> &trees,
                      std::string &error) {
    const uint32_t first = track.start_lba + 16;
    trees.assign(1, Tree{});
    const auto fail = [&](uint32_t lba, const std::string &what) { return sector_fail(file, lba, what, error); };
    uint8_t sector[iso_sector_size];
    for (uint32_t k = 0;; k++) {
        const uint32_t lba = first + k;
        if (k == longest_descriptor_run)
            return fail(lba, "no volume descriptor terminator in sectors " + std::to_string(first) + " to " +
                                 std::to_string(lba - 1));
        if (!read_data_sector(image, lba, sector, error)) return false;
        if (memcmp(sector + 1, "CD001", 5) != 0)
            return fail(lba, k == 0 ? "no ISO 9660 volume descriptor (\"CD001\")" : "a volume descriptor without \"CD001\"");
        if (sector[0] == 1 || sector[0] == 2) {
            const bool first_primary = sector[0] == 1 && trees[0].descriptor_lba == 0;
            if (!first_primary) trees.emplace_back();
            Tree &tree = first_primary ? trees[0] : trees.back();
            tree.descriptor_lba = lba;
            tree.descriptor.assign(sector, sector + iso_sector_size);
            tree.joliet = sector[0] == 2 && is_joliet(sector);
        }
        if (sector[0] == 255) {
            image.used.push_back({track.start_lba, 16 + k + 1});  // the system area and the descriptors
            if (trees[0].descriptor_lba == 0) return fail(first, "no primary volume descriptor");
            return true;
        }
    }
}

// --- every tree's records of a file ------------------------------------------

struct NamedFile {
    size_t tree;
    DiscEntry *entry;
    uint64_t end() const { return uint64_t{entry->lba} + entry->sectors; }
};

std::string sectors_text(const DiscEntry &e) {
    if (e.sectors == 0) return "no sector (at " + std::to_string(e.lba) + ")";
    const uint64_t last = static_cast<uint64_t>(e.lba) + e.sectors - 1;
    return "sectors " + std::to_string(e.lba) + " to " + std::to_string(last);
}

std::string record_text(const Tree &tree, const DiscEntry &r) {
    const std::string record = "record \"" + r.path + "\" (sector " + std::to_string(r.record_lba) + ")";
    return tree.joliet ? tree.name() + "'s " + record : "the " + record + " of " + tree.name();
}

void refuse(DiscEntry &e, const std::string &why) {
    if (e.write_refusal.empty()) e.write_refusal = e.path + ": " + why;
}

bool share_sectors(const DiscEntry &a, const DiscEntry &b) {
    return a.sectors > 0 && b.sectors > 0 && a.lba < uint64_t{b.lba} + b.sectors && b.lba < uint64_t{a.lba} + a.sectors;
}

// Each other tree's records that name the primary file `p` as it is (same
// first sector, same size) become its other_records: one per tree, the one
// of its path (in any case) where the tree has several.
void link_records(const std::vector<Tree> &trees, DiscEntry &p, const std::vector<NamedFile> &same) {
    for (size_t t = 1; t < trees.size(); t++) {
        std::vector<const DiscEntry *> found;
        for (const NamedFile &f : same)
            if (f.tree == t) found.push_back(f.entry);
        if (found.size() > 1) {
            std::vector<const DiscEntry *> by_path;
            std::copy_if(found.begin(), found.end(), std::back_inserter(by_path),
                         [&p](const DiscEntry *r) { return same_name_any_case(r->path, p.path); });
            found = by_path;
            if (found.size() != 1)
                return refuse(p, trees[t].name() + " names its " + sectors_text(p) +
                                     " in several records, none of them by its path alone");
        }
        if (found.size() == 1)
            p.other_records.push_back({found[0]->record_lba, found[0]->record_offset, found[0]->record_length});
    }
}

// A primary file among the files whose sectors meet its own: another
// primary file there, or another tree's record of another extent or size,
// refuses it; the other trees' records of it as it is are linked.
void match_one(const std::vector<Tree> &trees, DiscEntry &p, const std::vector<NamedFile> &near) {
    std::vector<NamedFile> same;
    for (const NamedFile &f : near) {
        const DiscEntry &r = *f.entry;
        if (&r == &p) continue;
        const bool meets = p.sectors == 0 ? r.sectors == 0 && r.lba == p.lba : share_sectors(p, r);
        if (!meets || (f.tree == 0 && p.sectors == 0)) continue;  // empty files share no sector
        if (f.tree == 0) {
            refuse(p, "its " + sectors_text(p) + " are also \"" + r.path +
                          "\"'s; paco cannot change one file without the other");
        } else if (r.lba == p.lba && r.size == p.size) {
            same.push_back(f);
        } else {
            refuse(p, record_text(trees[f.tree], r) + " gives " + sectors_text(r) + " and " + thousands(r.size) +
                          " bytes where the file has " + sectors_text(p) + " and " + thousands(p.size) +
                          " bytes; paco cannot follow a tree that names the file another way");
        }
    }
    if (p.write_refusal.empty()) link_records(trees, p, same);
}

// Every file of every tree, sorted by first sector, taken in groups whose
// sectors meet (empty files: of one first sector); each primary file of a
// group matched against the rest.
void match_other_records(DiscImage &image, std::vector<Tree> &trees) {
    std::vector<NamedFile> files;
    for (size_t t = 0; t < trees.size(); t++)
        for (DiscEntry &e : t == 0 ? image.entries : trees[t].entries)
            if (!e.is_folder) files.push_back({t, &e});
    std::stable_sort(files.begin(), files.end(), [](const NamedFile &a, const NamedFile &b) {
        return std::make_pair(a.entry->sectors != 0, a.entry->lba) < std::make_pair(b.entry->sectors != 0, b.entry->lba);
    });
    for (size_t i = 0; i < files.size();) {
        const bool empty = files[i].entry->sectors == 0;
        uint64_t end = files[i].end();
        size_t j = i + 1;
        for (; j < files.size() && (files[j].entry->sectors == 0) == empty; j++) {
            if (empty ? files[j].entry->lba != files[i].entry->lba : files[j].entry->lba >= end) break;
            end = std::max(end, files[j].end());
        }
        if (j - i > 1) {
            const std::vector<NamedFile> group(files.begin() + static_cast<long>(i), files.begin() + static_cast<long>(j));
            for (const NamedFile &f : group)
                if (f.tree == 0) match_one(trees, *f.entry, group);
        }
        i = j;
    }
}

}  // namespace

bool read_file_system(DiscImage &image, std::string &error) {
    const Track &track = image.tracks[image.data_track];
    const std::string &file = image.files[track.file].path;
    std::vector<Tree> trees;
    if (!read_descriptors(image, track, file, trees, error)) return false;
    const uint8_t *pvd = trees[0].descriptor.data();
    image.volume_sectors = le32(pvd + 80);
    image.volume_id.assign(reinterpret_cast<const char *>(pvd + 40), 32);
    while (!image.volume_id.empty() && image.volume_id.back() == ' ') image.volume_id.pop_back();
    TreeReader primary{image, error, track, file, image.entries, false, {}, {}, {}};
    if (!primary.read_tree(trees[0].descriptor_lba, pvd)) return false;
    for (size_t t = 1; t < trees.size(); t++) {
        std::string fault;
        TreeReader other{image, fault, track, file, trees[t].entries, trees[t].joliet, {}, {}, {}};
        if (other.read_tree(trees[t].descriptor_lba, trees[t].descriptor.data())) continue;
        if (image.trees_refusal.empty()) image.trees_refusal = trees[t].name() + " cannot be followed: " + fault;
    }
    merge_spans(image.used);
    match_other_records(image, trees);
    return true;
}
