// The two ways of computing the EDC that `edc_of` (sector_codes.h) chooses
// between, by name for tests and benchmarks: sixteen bytes a step through
// tables, which runs everywhere, and by carry-less multiplication (x86
// processors with PCLMULQDQ), taken where the processor has it and the
// bytes are many. Both take and give what `edc_of` does.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t edc_by_tables(const uint8_t *bytes, size_t length, uint32_t crc = 0);

// Whether this processor can take the carry-less way.
bool edc_carry_less_runs();
// Only where `edc_carry_less_runs()`; elsewhere, the tables' way.
uint32_t edc_by_carry_less(const uint8_t *bytes, size_t length, uint32_t crc = 0);
