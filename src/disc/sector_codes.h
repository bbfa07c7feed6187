// CD-ROM sectors as a BIN image stores them (2,352 bytes, descrambled):
// their layouts, the error detection code (EDC) and the Reed-Solomon P and
// Q parity, and builders that make a whole sector from its address, its
// subheader and its user data. Offsets are within the raw sector.
//
// Pure functions over their arguments: no state but constant tables.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t raw_sector_size = 2352;
constexpr uint32_t form1_data_size = 2048;  // Mode 1 and Mode 2 Form 1
constexpr uint32_t form2_data_size = 2324;
// Sectors before LBA 0 that the header address counts (two seconds).
constexpr uint32_t msf_lead_in_frames = 150;

// Where the parts of a sector begin.
constexpr size_t sync_offset = 0x000;
constexpr uint8_t sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t header_offset = 0x00C;  // minute, second, frame (BCD), mode
constexpr size_t mode_offset = 0x00F;
constexpr size_t subheader_offset = 0x010;       // Mode 2: first copy
constexpr size_t subheader_copy_offset = 0x014;  // Mode 2: second copy
constexpr size_t mode1_data_offset = 0x010;
constexpr size_t mode2_data_offset = 0x018;
constexpr size_t mode1_edc_offset = 0x810;
constexpr size_t form1_edc_offset = 0x818;
constexpr size_t form2_edc_offset = 0x92C;
constexpr size_t p_parity_offset = 0x81C;  // 172 bytes
constexpr size_t q_parity_offset = 0x8C8;  // 104 bytes

// Submode bits (the third byte of the subheader).
constexpr uint8_t submode_end_of_record = 0x01;
constexpr uint8_t submode_video = 0x02;
constexpr uint8_t submode_audio = 0x04;
constexpr uint8_t submode_data = 0x08;
constexpr uint8_t submode_trigger = 0x10;
constexpr uint8_t submode_form2 = 0x20;
constexpr uint8_t submode_real_time = 0x40;
constexpr uint8_t submode_end_of_file = 0x80;
// What a file's last sector carries.
constexpr uint8_t submode_last_sector = submode_end_of_file | submode_end_of_record;

struct Subheader {
    uint8_t file_number = 0;
    uint8_t channel = 0;
    uint8_t submode = 0;
    uint8_t coding = 0;
};

// The EDC: CRC-32 with the polynomial 0x8001801B processed reflected
// (0xD8018001), initial value 0, no final xor. Stored low byte first.
// `crc` carries on from earlier bytes (or starts from another value).
uint32_t edc_of(const uint8_t *bytes, size_t length, uint32_t crc = 0);
// The EDC stored at `at` (low byte first).
uint32_t stored_edc_at(const uint8_t *at);

// The header address: MSF = LBA + 150, each part in BCD. False when the
// LBA is past what three BCD bytes hold (99:59:74).
bool header_address_of(uint32_t lba, uint8_t msf[3]);
// The LBA of a header address; false when it is not BCD, its second or
// frame is out of range, or it lies in the lead-in (before LBA 0).
bool lba_of_header_address(const uint8_t msf[3], uint32_t &lba);

// Writes the P (0x81C) and Q (0x8C8) parity of a Mode 1 or Mode 2 Form 1
// sector whose bytes 0x00C..0x81B are in place. For Mode 2 the header
// counts as four zero bytes (`zero_header`); Mode 1 uses the real header.
void write_pq_parity(uint8_t sector[raw_sector_size], bool zero_header);
// Whether the stored P and Q parity are what `write_pq_parity` would write:
// every column's and diagonal's syndromes zero.
bool pq_parity_is_right(const uint8_t sector[raw_sector_size], bool zero_header);

// The whole sector: sync, header (the LBA's address and the mode), and for
// Mode 2 both copies of the subheader, then the data and the codes. The
// builders take the submode as given, Form bit included; a Form 2 sector
// without EDC (`with_edc` false) has 0 there, as pressed discs often do.
// False, with the sector unwritten, when the LBA has no header address.
bool build_mode1_sector(uint8_t out[raw_sector_size], uint32_t lba, const uint8_t data[form1_data_size]);
bool build_form1_sector(uint8_t out[raw_sector_size], uint32_t lba, const Subheader &subheader,
                        const uint8_t data[form1_data_size]);
bool build_form2_sector(uint8_t out[raw_sector_size], uint32_t lba, const Subheader &subheader,
                        const uint8_t data[form2_data_size], bool with_edc = true);

// The kinds of raw sector the codes know, read from the header's mode byte
// and, for Mode 2, the Form bit of the first subheader copy.
enum class SectorKind { mode0, mode1, form1, form2, unknown };
SectorKind sector_kind(const uint8_t sector[raw_sector_size]);

// Computes the EDC and parity again over the sector's own header,
// subheader and data, as its form asks (Mode 0 and unknown modes have no
// codes: false, nothing written). A Form 2 sector whose EDC is 0 keeps 0
// ("none"); only sectors whose bytes change should be given new codes, as
// pressed discs carry wrong codes on purpose in places.
bool refresh_sector_codes(uint8_t sector[raw_sector_size]);

// A file's last sector carries end of file and end of record in its
// submode; the sector that stops being the last loses them. Both change
// both subheader copies and refresh the codes (a sector already so is
// left as it is); false (nothing changed) when the sector is not Mode 2.
bool mark_last_sector(uint8_t sector[raw_sector_size]);
bool unmark_last_sector(uint8_t sector[raw_sector_size]);
