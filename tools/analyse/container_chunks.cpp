/*
 * Walks the chunk chain of a RIFF/RIFX WAVE or FORM AIFF/AIFC file, through a reader the caller
 * supplies, to find where the sound data lies. It then checks, as a separate walk, whether the
 * bytes after the sound form an unbroken chain of chunks. Both walks read 8-byte headers through
 * HeaderAt and decode sizes in the container's byte order. Each walk stops after a fixed number of
 * chunks, so a malformed file cannot keep it going.
 */
#include "tools/analyse/container_chunks.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t ChunkHeaderBytes = 8;  // name, size
// A walk that finds no sound chunk among this many chunks gives up.
constexpr int MostChunksBeforeSound = 1000;
// More chunks than this after the sound are not metadata.
constexpr int MostChunksAfterSound = 10000;

struct ChunkHeader {
  std::array<char, 4> name{};
  uint32_t size = 0;
};

uint32_t Size32(const unsigned char* bytes, bool bigEndian) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // Bytes 10 00 00 00 read as 16 little-endian and 0x10000000 big-endian.
    const int byte = bigEndian ? i : 3 - i;
    value = value << 8 | bytes[byte];
  }
  return value;
}

bool Named(const std::array<char, 4>& name, const char* expected) {
  return std::memcmp(name.data(), expected, 4) == 0;
}

// A chunk's name is four printable ASCII characters.
bool Printable(const std::array<char, 4>& name) {
  for (char c : name) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::optional<ChunkHeader> HeaderAt(const ReadBytesAt& read, uint64_t offset, bool bigEndian) {
  unsigned char bytes[ChunkHeaderBytes];
  if (read(offset, bytes, sizeof bytes) != sizeof bytes) return std::nullopt;
  ChunkHeader header;
  std::memcpy(header.name.data(), bytes, 4);
  header.size = Size32(bytes + 4, bigEndian);
  return header;
}

// A chunk's body is padded to an even length, so a 5-byte body takes up 6 bytes.
uint64_t Padded(uint64_t size) { return size + (size & 1); }

}  // namespace

std::optional<SoundDataPlace> FindSoundData(const ReadBytesAt& read) {
  unsigned char top[12];
  if (read(0, top, sizeof top) != sizeof top) return std::nullopt;
  std::array<char, 4> container{};
  std::array<char, 4> kind{};
  std::memcpy(container.data(), top, 4);
  std::memcpy(kind.data(), top + 8, 4);
  bool aiff = false;
  SoundDataPlace place;
  if ((Named(container, "RIFF") || Named(container, "RIFX")) && Named(kind, "WAVE")) {
    place.bigEndianSizes = Named(container, "RIFX");
  } else if (Named(container, "FORM") && (Named(kind, "AIFF") || Named(kind, "AIFC"))) {
    aiff = true;
    place.bigEndianSizes = true;
  } else {
    return std::nullopt;
  }

  // The walk starts after the 12 bytes of container name, overall size and form type.
  uint64_t offset = sizeof top;
  for (int chunks = 0; chunks < MostChunksBeforeSound; ++chunks) {
    const std::optional<ChunkHeader> chunk = HeaderAt(read, offset, place.bigEndianSizes);
    if (!chunk) return std::nullopt;
    const uint64_t body = offset + ChunkHeaderBytes;
    if (!aiff && Named(chunk->name, "data")) {
      place.start = body;
      // The size is taken as stored; whether more sound follows it is left to OnlyChunksFrom.
      place.declaredBytes = chunk->size;
      return place;
    }
    if (aiff && Named(chunk->name, "SSND")) {
      // The sound chunk starts with the offset of the first sample within
      // the chunk's samples, and a block size.
      unsigned char fields[8];
      if (read(body, fields, sizeof fields) != sizeof fields) return std::nullopt;
      const uint64_t skipped = Size32(fields, true);
      place.start = body + sizeof fields + skipped;
      // With an SSND size of 1024 and an offset field of 16, the samples start 24 bytes into the
      // body and declaredBytes is 1000. An offset larger than the chunk gives 0 instead of
      // wrapping.
      place.declaredBytes = chunk->size >= sizeof fields + skipped ? chunk->size - sizeof fields - skipped : 0;
      return place;
    }
    offset = body + Padded(chunk->size);
  }
  return std::nullopt;
}

bool OnlyChunksFrom(const ReadBytesAt& read, uint64_t offset, bool bigEndianSizes, uint64_t limit) {
  unsigned char probe;
  // The <= lets the walk confirm the end after exactly MostChunksAfterSound chunks; a longer chain
  // returns false.
  for (int chunks = 0; chunks <= MostChunksAfterSound; ++chunks) {
    if (read(offset, &probe, 1) == 0) return true;  // the end, right after a chunk
    const std::optional<ChunkHeader> chunk = HeaderAt(read, offset, bigEndianSizes);
    if (!chunk || !Printable(chunk->name)) return false;
    // end leaves out the pad byte, which is handled below so that a missing final pad still counts
    // as whole.
    const uint64_t end = offset + ChunkHeaderBytes + chunk->size;
    // This is checked before the body's last byte is read, so no byte past limit is touched.
    if (end > limit) return false;
    // Reading only the body's last byte shows that the whole body is present.
    if (chunk->size > 0 && read(end - 1, &probe, 1) == 0) return false;  // cut short
    offset = end;
    if ((chunk->size & 1) != 0) {
      if (read(offset, &probe, 1) == 0) return true;  // the last pad byte left out
      ++offset;
    }
  }
  return false;
}
