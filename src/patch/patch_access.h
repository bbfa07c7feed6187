// How the patch room reaches the caller's files without touching them:
// the image's bytes read at an offset, and the result's bytes handed on in
// order. Each returns false with the reason to stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using ReadBytesAt = std::function<bool(uint64_t offset, uint8_t *out, size_t n, std::string &error)>;
using TargetSink = std::function<bool(uint64_t offset, const uint8_t *bytes, size_t n, std::string &error)>;
