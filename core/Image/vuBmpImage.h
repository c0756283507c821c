#pragma once
// 24-bit BMP images built from raw pixels (the capture's frame dump).
// File layout: 14-byte file header, 40-byte information header, then the rows
// one after the other in the order of the source, each row 3 bytes per pixel
// (blue, green, red) padded with zeros to a multiple of 4 bytes, as readers of
// the format require. All fields little-endian.

#include <cstdint>

struct vusBmpImage {
  // File header.
  uint16_t signature;    ///< "BM"
  uint32_t fileSize;     ///< 54 + imageSize
  uint16_t reserved1;
  uint16_t reserved2;
  uint32_t pixelOffset;  ///< 54
  // Information header.
  uint32_t headerSize;   ///< 40
  int32_t width;
  int32_t height;        ///< positive
  uint16_t planes;       ///< 1
  uint16_t bitsPerPixel; ///< 24
  uint32_t compression;  ///< 0, none
  uint32_t imageSize;    ///< row stride x height
  int32_t xResolution;   ///< 1
  int32_t yResolution;   ///< 1
  uint32_t coloursUsed;
  uint32_t coloursImportant;
  /// The rows, in the same allocation, right after this record.
  uint8_t* pixels;
};

/// Bytes of one stored row: width x 3 rounded up to a multiple of 4.
int BmpRowStride(int width);

/// One block (record and zeroed pixels) from malloc: free it with FreeBmpImage
/// or free(). Null for a negative width or height, a size over 2 GB, or no memory.
vusBmpImage* CreateBmpImage(int width, int height);
void FreeBmpImage(vusBmpImage* image);

/// Copies width x height source pixels, rows unpadded and in order, into the
/// image: 24 bits as blue, green, red; 16 bits as 0RRRRRGG GGGBBBBB words
/// (little-endian), each 5-bit value shifted left by 3; 32 bits as blue,
/// green, red and a dropped fourth byte. Other depths, or a null pointer, change nothing.
void FillBmpImage(vusBmpImage* image, const void* source, int bitsPerSourcePixel);

/// False when the image is null or the file cannot be opened or fully written.
bool WriteBmpFile(const char* path, const vusBmpImage* image);
