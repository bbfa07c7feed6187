// Disc images for the disc reader's tests and fuzz seeds: a small ISO 9660
// builder of its own (so that every record's place is known and can be
// damaged on purpose), raw Mode 2 sectors wrapped around an ISO's 2,048-byte
// sectors, and CUE sheets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"

struct IsoNode {
    std::string identifier;  // as recorded: "README.TXT;1", "DATA"
    bool folder = false;
    Bytes data;              // a file's bytes
    bool xa = true;          // whether the record carries the XA field
    uint16_t xa_attributes = 0x0D55;  // Form 1 and read permissions; folders get 0x8D55
    uint8_t xa_file_number = 0;
    std::vector<IsoNode> children;
    // Where build_iso put it: its extent, and its record in its parent's
    // directory (sector and byte offset within the 2,048 data bytes).
    uint32_t lba = 0;
    uint32_t sectors = 0;
    uint32_t record_lba = 0;
    uint32_t record_offset = 0;
};

IsoNode iso_file(const std::string &identifier, const Bytes &data);
IsoNode iso_folder(const std::string &identifier, std::vector<IsoNode> children);

// An ISO 9660 image of 2,048-byte sectors: system area, primary volume
// descriptor (16), terminator (17), L and M path tables (18, 19), the
// directories, then the files. The nodes learn where they were put.
// `pad_sectors` zero sectors follow the last file. Addresses count from
// `first_lba`, where the image's first sector will stand on the disc.
Bytes build_iso(IsoNode &root, const std::string &volume_id, uint32_t pad_sectors = 2, uint32_t first_lba = 0);

// The node at a '/' path of identifiers below root; nullptr when none.
IsoNode *iso_node(IsoNode &root, const std::string &path);

// Raw 2,352-byte Mode 2 sectors holding the ISO's sectors as Form 1 data,
// the first at disc address `first_lba`, built with valid EDC and P and Q
// parity by the disc layer's sector builders. Sectors listed in `form2` are
// Form 2 (submode 0x20), their 2,048 bytes followed by 276 bytes of a
// pattern.
Bytes wrap_mode2(const Bytes &iso, uint32_t first_lba = 0, const std::vector<uint32_t> &form2 = {});
// Raw Mode 1 sectors.
Bytes wrap_mode1(const Bytes &iso, uint32_t first_lba = 0);

// Audio sectors: `count` sectors of a pattern that has no sync.
Bytes audio_sectors(uint32_t count, uint8_t seed);

// The whole raw sector at `lba` of a wrapped image starting at address 0.
inline uint8_t *raw_sector(Bytes &bin, uint32_t lba) { return bin.data() + size_t{lba} * 2352; }
