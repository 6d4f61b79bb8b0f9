// The chunks of a wave (RIFF or RIFX WAVE) or AIFF (AIFF or AIFF-C) file,
// walked for what libsndfile does not say: where the sound data starts, how
// many bytes of it the header declares, and whether what follows that is
// more chunks (a LIST, an id3 tag) or sound the header failed to count (a
// recorder that never went back to write the length, a stream's placeholder
// length, a length field that wrapped past 4 GB). Both containers build on
// chunks of a four-character name, a 32-bit size and a body padded to an
// even length; they differ in the byte order of the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Reads up to `count` bytes at `offset` into `to`; returns how many it read,
// fewer only at the end of the bytes.
using ReadBytesAt = std::function<size_t(uint64_t offset, void* to, size_t count)>;

struct SoundDataPlace {
  uint64_t start = 0;          // the offset of its first sample
  uint64_t declaredBytes = 0;  // the sound the header declares, in bytes
  bool bigEndianSizes = false;  // RIFX and AIFF
};

// Where the sound of a wave or AIFF file lies, read from its chunks; nothing
// for other files, or when the chunks end before the sound chunk.
std::optional<SoundDataPlace> FindSoundData(const ReadBytesAt& read);

// True when the bytes from `offset` on are whole chunks and nothing else
// (nothing at all included). A chunk's size must lead exactly to the next
// chunk or to the end; the last chunk's pad byte may be missing. A chain
// that would run past `limit` is not taken as whole, and no byte after that
// offset is read.
bool OnlyChunksFrom(const ReadBytesAt& read, uint64_t offset, bool bigEndianSizes, uint64_t limit);
