/*
 * Builds ISO 9660 images in memory from a tree of nodes and wraps them into raw CD sectors.
 * build_iso first sizes the directories, then gives sector numbers to folders and after them to
 * files, and only then writes records, file data, descriptors and path tables, because the records
 * need the final numbers. It stores those positions in the caller's tree, where iso_node finds a
 * node by its path. Sector numbers in the tree include first_lba, while byte offsets in the image
 * do not.
 */
#include "disc_fixture.h"

#include <algorithm>
#include <cstring>

#include "sector_codes.h"

// The identifier goes into the directory record exactly as given, so a version suffix such as ";1"
// has to be part of it.
IsoNode iso_file(const std::string &identifier, const Bytes &data) {
    IsoNode n;
    n.identifier = identifier;
    n.data = data;
    return n;
}

// Children keep the order given here: it becomes the order of their directory records and of
// folders in the path table, as nothing sorts them later.
IsoNode iso_folder(const std::string &identifier, std::vector<IsoNode> children) {
    IsoNode n;
    n.identifier = identifier;
    n.folder = true;
    n.xa_attributes = 0x8D55;
    n.children = std::move(children);
    return n;
}

namespace {

constexpr uint32_t sector = 2048;

// Stores the low 16 bits little-endian, then big-endian: 2048 (0x0800) becomes 00 08 08 00.
void both16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}
void le32_at(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void be32_at(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void both32(uint8_t *p, uint32_t v) { le32_at(p, v), be32_at(p + 4, v); }

// An identifier of even length gets one padding byte, so the XA field starts at an even offset. A
// one-byte identifier gives 33 + 1 = 34 bytes, or 48 with XA; a ten-byte one gives 33 + 10 + 1 =
// 44, or 58.
size_t record_length(size_t id_length, bool xa) {
    size_t n = 33 + id_length + (id_length % 2 == 0 ? 1 : 0) + (xa ? 14 : 0);
    return n + n % 2;
}

// A directory record: extent, size, flags, identifier and the XA field.
Bytes record(const std::string &id, uint32_t lba, uint32_t size, bool folder, bool xa, uint16_t attributes,
             uint8_t file_number) {
    Bytes r(record_length(id.size(), xa), 0);
    // The length has to fit in one byte, which limits identifiers to 207 characters with the XA
    // field (33 + 207 + 14 = 254).
    r[0] = static_cast<uint8_t>(r.size());
    both32(&r[2], lba);
    both32(&r[10], size);
    // A fixed date keeps the image identical from run to run.
    const uint8_t date[7] = {126, 12, 20, 12, 0, 0, 0};
    memcpy(&r[18], date, 7);
    r[25] = folder ? 2 : 0;
    both16(&r[28], 1);
    r[32] = static_cast<uint8_t>(id.size());
    memcpy(&r[33], id.data(), id.size());
    if (xa) {
        // The field begins after the identifier and its padding; its first four bytes and those
        // after the file number stay zero.
        uint8_t *x = &r[33 + id.size() + (id.size() % 2 == 0 ? 1 : 0)];
        x[4] = static_cast<uint8_t>(attributes >> 8), x[5] = static_cast<uint8_t>(attributes);
        x[6] = 'X', x[7] = 'A', x[8] = file_number;
    }
    return r;
}

// The records of a folder's directory in sectors: ".", "..", then each
// child; one that would cross a sector's end starts the next sector.
struct DirLayout {
    // Points into the caller's tree, so positions set through it are visible after build_iso
    // returns.
    IsoNode *node;
    // -1 marks the root, which then counts as its own parent.
    int parent;  // index in the folder list
    std::vector<uint32_t> offsets;  // per record: byte offset in the directory
    uint32_t size = 0;
};

// Offsets 0 and 1 of the result belong to "." and "..", so child i is at i + 2.
std::vector<uint32_t> place_records(const IsoNode &n) {
    std::vector<size_t> lengths = {record_length(1, n.xa), record_length(1, n.xa)};
    for (const IsoNode &c : n.children) lengths.push_back(record_length(c.identifier.size(), c.xa));
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (size_t length : lengths) {
        // With 2040 bytes used, a 48-byte record would end at 2088, so it moves to 2048. The gap
        // stays zero, and a zero length byte tells a reader that the sector holds no more records.
        if (at % sector + length > sector) at = (at / sector + 1) * sector;
        offsets.push_back(at);
        at += static_cast<uint32_t>(length);
    }
    return offsets;
}

uint32_t sectors_of(size_t bytes) { return static_cast<uint32_t>((bytes + sector - 1) / sector); }

// Entries follow the order of dirs, since parent numbers are positions in that list counted from
// 1. The root's identifier is a single zero byte and its parent is itself, number 1.
void put_path_table(uint8_t *table, const std::vector<DirLayout> &dirs, bool big_endian) {
    size_t at = 0;
    for (const DirLayout &d : dirs) {
        const std::string id = d.parent < 0 ? std::string(1, '\0') : d.node->identifier;
        table[at] = static_cast<uint8_t>(id.size());
        if (big_endian) be32_at(table + at + 2, d.node->lba);
        else le32_at(table + at + 2, d.node->lba);
        const uint32_t parent = d.parent < 0 ? 1 : static_cast<uint32_t>(d.parent) + 1;
        table[at + 6] = static_cast<uint8_t>(big_endian ? parent >> 8 : parent);
        table[at + 7] = static_cast<uint8_t>(big_endian ? parent : parent >> 8);
        memcpy(table + at + 8, id.data(), id.size());
        at += 8 + id.size() + id.size() % 2;
    }
}

size_t path_table_size(const std::vector<DirLayout> &dirs) {
    size_t n = 0;
    for (const DirLayout &d : dirs) {
        const size_t id = d.parent < 0 ? 1 : d.node->identifier.size();
        n += 8 + id + id % 2;
    }
    return n;
}

}  // namespace

Bytes build_iso(IsoNode &root, const std::string &volume_id, uint32_t pad_sectors, uint32_t first_lba) {
    // Folders breadth first, as the path table lists them.
    std::vector<DirLayout> dirs = {{&root, -1, {}, 0}};
    // Goes by index because push_back may move the elements of dirs; the node pointers stay valid
    // because the tree's own vectors are not changed.
    for (size_t i = 0; i < dirs.size(); i++) {
        dirs[i].offsets = place_records(*dirs[i].node);
        // Without children the last record is "..": in an XA folder it starts at 48 and ends at
        // 96, which rounds up to one sector, 2048 bytes.
        const size_t last = dirs[i].offsets.back();
        const IsoNode &n = *dirs[i].node;
        const size_t last_length = n.children.empty() ? record_length(1, n.xa)
                                                      : record_length(n.children.back().identifier.size(), n.children.back().xa);
        dirs[i].size = sectors_of(last + last_length) * sector;
        for (IsoNode &c : dirs[i].node->children)
            if (c.folder) dirs.push_back({&c, static_cast<int>(i), {}, 0});
    }
    // Sectors 0 to 15 are the system area, 16 and 17 hold the descriptors, 18 and 19 one path
    // table each, so directories start at 20.
    uint32_t next = first_lba + 20;
    for (DirLayout &d : dirs) {
        d.node->lba = next;
        d.node->sectors = d.size / sector;
        next += d.node->sectors;
    }
    std::vector<IsoNode *> files;
    // Depth first: files inside a folder are placed before files listed after that folder.
    std::function<void(IsoNode &)> collect = [&](IsoNode &n) {
        for (IsoNode &c : n.children) {
            if (c.folder) collect(c);
            else files.push_back(&c);
        }
    };
    collect(root);
    for (IsoNode *f : files) {
        f->sectors = sectors_of(f->data.size());
        // An empty file takes no space and gets sector number 0, so the next file starts where it
        // would have.
        f->lba = f->sectors == 0 ? 0 : next;
        next += f->sectors;
    }
    const uint32_t total = next - first_lba + pad_sectors;
    Bytes iso(size_t{total} * sector, 0);

    // Directories, their records pointing at the places just given.
    for (DirLayout &d : dirs) {
        IsoNode &n = *d.node;
        const IsoNode &parent = d.parent < 0 ? n : *dirs[static_cast<size_t>(d.parent)].node;
        const uint32_t parent_size = d.parent < 0 ? d.size : dirs[static_cast<size_t>(d.parent)].size;
        // "." and ".." come first; in the root both point at the root.
        std::vector<Bytes> records = {record(std::string(1, '\0'), n.lba, d.size, true, n.xa, n.xa_attributes, 0),
                                      record(std::string(1, '\1'), parent.lba, parent_size, true, n.xa,
                                             parent.xa_attributes, 0)};
        for (IsoNode &c : n.children) {
            // A folder's size is its directory in whole sectors, a file's is its exact byte count.
            const uint32_t size = c.folder ? c.sectors * sector : static_cast<uint32_t>(c.data.size());
            records.push_back(record(c.identifier, c.lba, size, c.folder, c.xa, c.xa_attributes, c.xa_file_number));
        }
        for (size_t r = 0; r < records.size(); r++) {
            memcpy(&iso[size_t{n.lba - first_lba} * sector + d.offsets[r]], records[r].data(), records[r].size());
            // Skips "." and "..", then notes where each child's own record lies, so that a caller
            // can find it in the image.
            if (r >= 2) {
                IsoNode &c = n.children[r - 2];
                c.record_lba = n.lba + d.offsets[r] / sector;
                c.record_offset = d.offsets[r] % sector;
            }
        }
    }
    for (IsoNode *f : files)
        if (!f->data.empty()) memcpy(&iso[size_t{f->lba - first_lba} * sector], f->data.data(), f->data.size());

    uint8_t *pvd = &iso[16 * sector];
    pvd[0] = 1;
    memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // Blanks the system and volume identifiers, 32 bytes each; a longer volume_id is cut at 32.
    memset(pvd + 8, ' ', 64);
    memcpy(pvd + 40, volume_id.data(), std::min<size_t>(volume_id.size(), 32));
    both32(pvd + 80, total);
    both16(pvd + 120, 1);
    both16(pvd + 124, 1);
    both16(pvd + 128, sector);
    const size_t table_size = path_table_size(dirs);
    both32(pvd + 132, static_cast<uint32_t>(table_size));
    le32_at(pvd + 140, first_lba + 18);
    be32_at(pvd + 148, first_lba + 19);
    // Made without the XA field because the descriptor reserves exactly 34 bytes for this record.
    const Bytes root_record = record(std::string(1, '\0'), root.lba, dirs[0].size, true, false, 0, 0);
    memcpy(pvd + 156, root_record.data(), 34);
    pvd[156] = 34;
    pvd[881] = 1;
    memcpy(pvd + 1024 + 141, "CD-XA001", 8);  // in the application use area, as XA discs mark it
    uint8_t *terminator = &iso[17 * sector];
    terminator[0] = 255;
    memcpy(terminator + 1, "CD001", 5);
    terminator[6] = 1;
    put_path_table(&iso[18 * sector], dirs, false);
    put_path_table(&iso[19 * sector], dirs, true);
    return iso;
}

// Names are compared exactly, and the last of several equal ones wins. An empty path returns the
// root, a trailing slash is ignored, and an unknown part gives null. The pointer leads into the
// tree and lasts only as long as its vectors are unchanged.
IsoNode *iso_node(IsoNode &root, const std::string &path) {
    IsoNode *at = &root;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string id = path.substr(start, end - start);
        IsoNode *found = nullptr;
        for (IsoNode &c : at->children)
            if (c.identifier == id) found = &c;
        if (found == nullptr) return nullptr;
        at = found;
        start = end + 1;
    }
    return at;
}

// The numbers in form2 are absolute, like those in the tree: with first_lba 100, entry 120 selects
// sector 20 of the image.
Bytes wrap_mode2(const Bytes &iso, uint32_t first_lba, const std::vector<uint32_t> &form2) {
    const size_t count = iso.size() / sector;
    Bytes bin(count * raw_sector_size, 0);
    uint8_t payload[form2_data_size];
    for (size_t k = 0; k < count; k++) {
        uint8_t *s = &bin[k * raw_sector_size];
        const uint32_t lba = first_lba + static_cast<uint32_t>(k);
        const bool is_form2 = std::find(form2.begin(), form2.end(), lba) != form2.end();
        if (is_form2) {
            memcpy(payload, &iso[k * sector], sector);
            // Form 2 carries more data than an ISO sector holds, so the rest is a pattern that
            // depends on the sector number. It starts at the number's low byte, as 2048 * 7 is a
            // multiple of 256, and rises by 7.
            for (size_t i = sector; i < form2_data_size; i++) payload[i] = static_cast<uint8_t>(i * 7 + lba);
            build_form2_sector(s, lba, Subheader{1, 1, submode_form2, 0}, payload);
        } else {
            build_form1_sector(s, lba, Subheader{0, 0, submode_data, 0}, &iso[k * sector]);
        }
    }
    return bin;
}

// Sector k of the image gets the number first_lba + k, so first_lba should match the one given to
// build_iso.
Bytes wrap_mode1(const Bytes &iso, uint32_t first_lba) {
    const size_t count = iso.size() / sector;
    Bytes bin(count * raw_sector_size, 0);
    for (size_t k = 0; k < count; k++)
        build_mode1_sector(&bin[k * raw_sector_size], first_lba + static_cast<uint32_t>(k), &iso[k * sector]);
    return bin;
}

Bytes audio_sectors(uint32_t count, uint8_t seed) {
    Bytes b(size_t{count} * 2352);
    // The set low bit keeps every byte nonzero, so the audio differs from zero fill and cannot
    // contain a data sector's sync pattern, which starts with a zero. Seed 0 begins 1, 15, 27.
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 13 + seed + 1) | 0x01;
    return b;
}
