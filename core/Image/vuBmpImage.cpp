/*
 * Builds a 24-bit BMP in memory, fills it from raw pixels and writes it to disk. Creation checks
 * the size and puts the record and its pixels in one block, filling converts each source row into
 * a padded stored row, and writing lays out the header field by field before the pixels. Creation
 * and filling take the row stride from the same function, so the block size and the row offsets
 * agree.
 */
#include "core/Image/vuBmpImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

// Moves the caller's pointer on, so successive calls lay fields end to end, low byte first
// whatever the machine's own order.
void Put16(uint8_t*& out, uint16_t value) {
  *out++ = static_cast<uint8_t>(value);
  *out++ = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t*& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<uint8_t>(value >> shift);
}

// Record and pixels share one block; the pixels start at an aligned offset.
constexpr size_t kRecordSize = (sizeof(vusBmpImage) + 15) & ~size_t(15);

}  // namespace

// Adding 3 and clearing the two low bits rounds up: width 5 gives 15, then 18, then 16; width 4
// gives 12, then 15, then 12.
int BmpRowStride(int width) { return width > 0 ? (width * 3 + 3) & ~3 : 0; }

vusBmpImage* CreateBmpImage(int width, int height) {
  // Negative sizes and sizes past 32 bits would overrun the block; an empty
  // picture is a valid file of headers only.
  if (width < 0 || height < 0) return nullptr;
  // Keeps width * 3 + 3 in BmpRowStride within a signed int; the widest picture let through is
  // 715827881 pixels.
  if (width > (0x7FFFFFFF - 3) / 3) return nullptr;
  uint64_t imageSize = static_cast<uint64_t>(BmpRowStride(width)) * static_cast<uint64_t>(height);
  // The product was taken in 64 bits, so it cannot wrap before this test. Leaving room for the 54
  // header bytes keeps fileSize in range too.
  if (imageSize > 0x7FFFFFFFu - kPixelOffset) return nullptr;

  // The zeros matter beyond tidiness: they are the row padding, which FillBmpImage leaves
  // untouched.
  void* block = std::calloc(1, kRecordSize + static_cast<size_t>(imageSize));
  if (!block) return nullptr;
  auto* image = static_cast<vusBmpImage*>(block);
  image->signature = 0x4D42;  // "BM"
  image->fileSize = kPixelOffset + static_cast<uint32_t>(imageSize);
  image->reserved1 = 0;
  image->reserved2 = 0;
  image->pixelOffset = kPixelOffset;
  image->headerSize = kInfoHeaderSize;
  image->width = width;
  image->height = height;
  image->planes = 1;
  image->bitsPerPixel = 24;
  image->compression = 0;
  image->imageSize = static_cast<uint32_t>(imageSize);
  image->xResolution = 1;
  image->yResolution = 1;
  image->coloursUsed = 0;
  image->coloursImportant = 0;
  image->pixels = static_cast<uint8_t*>(block) + kRecordSize;
  return image;
}

void FreeBmpImage(vusBmpImage* image) { std::free(image); }

// The source must hold width * height pixels of the given depth; its length is not known here.
void FillBmpImage(vusBmpImage* image, const void* source, int bitsPerSourcePixel) {
  if (!image || !source) return;
  if (bitsPerSourcePixel != 16 && bitsPerSourcePixel != 24 && bitsPerSourcePixel != 32) return;
  const int width = image->width;
  const int stride = BmpRowStride(width);
  // Source and stored rows advance by different steps: at 24 bits and width 5, one row is read
  // every 15 bytes and written every 16.
  const size_t sourceRow = static_cast<size_t>(width) * (bitsPerSourcePixel / 8);
  const auto* in = static_cast<const uint8_t*>(source);
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* row = in + sourceRow * y;
    uint8_t* out = image->pixels + static_cast<size_t>(stride) * y;
    switch (bitsPerSourcePixel) {
      case 24:
        std::memcpy(out, row, sourceRow);
        break;
      case 16:
        for (int x = 0; x < width; ++x) {
          // The word 0x7C00, for example, has only the red bits set and comes out as blue 0, green
          // 0, red 31 << 3 = 248.
          unsigned word = row[2 * x] | (row[2 * x + 1] << 8);
          *out++ = static_cast<uint8_t>((word & 0x1F) << 3);
          *out++ = static_cast<uint8_t>(((word >> 5) & 0x1F) << 3);
          *out++ = static_cast<uint8_t>(((word >> 10) & 0x1F) << 3);
        }
        break;
      case 32:
        for (int x = 0; x < width; ++x) {
          *out++ = row[4 * x];
          *out++ = row[4 * x + 1];
          *out++ = row[4 * x + 2];
        }
        break;
    }
  }
}

bool WriteBmpFile(const char* path, const vusBmpImage* image) {
  if (!path || !image) return false;
  // The record is not written as it lies in memory, since it may hold alignment padding after the
  // 16-bit signature and ends in a pointer. The order of the calls below is the file layout.
  uint8_t header[kPixelOffset];
  uint8_t* out = header;
  Put16(out, image->signature);
  Put32(out, image->fileSize);
  Put16(out, image->reserved1);
  Put16(out, image->reserved2);
  Put32(out, image->pixelOffset);
  Put32(out, image->headerSize);
  Put32(out, static_cast<uint32_t>(image->width));
  Put32(out, static_cast<uint32_t>(image->height));
  Put16(out, image->planes);
  Put16(out, image->bitsPerPixel);
  Put32(out, image->compression);
  Put32(out, image->imageSize);
  Put32(out, static_cast<uint32_t>(image->xResolution));
  Put32(out, static_cast<uint32_t>(image->yResolution));
  Put32(out, image->coloursUsed);
  Put32(out, image->coloursImportant);

  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                 std::fwrite(image->pixels, 1, image->imageSize, file) == image->imageSize;
  // Closing flushes what the stream still buffers, so a full disk may show up only here.
  if (std::fclose(file) != 0) written = false;
  return written;
}
