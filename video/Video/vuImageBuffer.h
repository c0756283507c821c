#pragma once
// The frame record in which a camera frame travels from the capture to the
// tracker: an OpenCV image (or bare header) with the frame's time stamp,
// number, field code, presentation delay and pixel format, plus the
// pixel-format table that sizes every frame buffer.
//
// The record is copied shallowly (the header is shared, not duplicated);
// whoever owns a record calls Release or FreeData once. Images are always
// 8 bits per channel, unsigned.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Base/vuList.h"
#include "core/Base/vuPixelFormat.h"

struct _IplImage;
typedef struct _IplImage IplImage;

/// Pixel-format codes 0..41 ("NONE" .. "YUV", the names of
/// VIDEO_CAPTURE_PIXEL_FORMAT); 42 ("NB") is the count.
constexpr int PixelFormatCount = vuePixelFormat_Count;

/// Bits per pixel of the code; 0 for a code outside 0..41.
int PixelFormatBitsPerPixel(vuePixelFormat code);
/// Channels of the header made for the code: 4 for RGB32 and ARGB32, 2 for
/// RGB565, UYVY422 and YUV, 1 for GRAY8, 3 otherwise (also outside 0..41).
int PixelFormatChannels(vuePixelFormat code);
/// Bytes of one frame: width x height x bits / 8; 0 for a bad code or size.
int64_t PixelFormatFrameBytes(vuePixelFormat code, int width, int height);

/// Field codes.
enum : int32_t {
  FieldCode_Empty = 0,
  FieldCode_First = 1,
  FieldCode_Second = 2,
  FieldCode_Frame = 3,
};

struct vusImageBuffer {
  IplImage* image = nullptr;
  /// The buffer created the image with its pixels and releases both.
  bool owned = false;
  int64_t timeStamp = 0;    ///< clock ticks; 0 when empty
  int64_t frameNumber = -1; ///< -1 when none
  int32_t fieldCode = FieldCode_Empty;
  int64_t delayTicks = 0;   ///< presentation delay given by the capture, clock ticks
  vuePixelFormat pixelFormat = vuePixelFormat_NONE;
  /// The image was handed in by Attach: its pixels belong to someone else.
  bool external = false;
  /// Pixels put under the header by AllocateData (malloc), freed by FreeData or Release.
  uint8_t* block = nullptr;

  /// Empty record over a new 0 x 0, 1-channel header without pixels. The
  /// previous image is forgotten, not released.
  void InitEmpty();
  /// Owned 8-bit image (1 channel, or `channels`); false for a bad size or no
  /// memory. What the record held is forgotten, not released (its owner
  /// releases it); its times, number and field are reset as by InitEmpty.
  bool Create(int width, int height);
  bool CreateWithChannels(int width, int height, int channels);
  /// Owned 1-channel image receiving a copy of the source (its region of
  /// interest becomes the new image's). False when the source does not fit;
  /// a null source is refused (false) and the record left as it was.
  bool CreateCopy(int width, int height, const IplImage* source);
  /// Owned: image and pixels; not owned (a bare or attached header): the
  /// header only (and a block from AllocateData). The image becomes null.
  void Release();

  uint8_t* GetData() const;
  int GetWidth() const;
  int GetHeight() const;
  /// Write only that field of the header: the row step and image size keep
  /// the values of the header's creation.
  void SetData(uint8_t* data);
  void SetWidth(int width);
  void SetHeight(int height);

  /// `size` bytes (malloc) under the header, filled with `fill` unless it is
  /// -1. A block from an earlier call is freed first. False without a header
  /// or memory.
  bool AllocateData(size_t size, int fill);
  /// Owned: releases image and pixels. Otherwise frees the block from
  /// AllocateData (never pixels that SetData pointed at) and nulls the data pointer.
  void FreeData();
  /// Grey copy of the source: an owned 1-channel image of the source's size
  /// is made when there is none; 3 channels are converted (RGB to grey),
  /// others copied; the source's first border-mode word follows. False when
  /// the source and the image do not fit together.
  bool SetGrayFrom(const IplImage* source);
  /// Releases the buffer's image, then an owned grey copy of the source
  /// (SetGrayFrom) that takes the source's origin.
  bool SetGrayCopy(const IplImage* source);
  /// Loads an image file and keeps its grey copy; false when it does not load.
  bool LoadGray(const std::string& path);
  /// LoadGray of the name printf-formatted from format and n (at most 1000 characters).
  bool LoadGrayFormatted(const char* format, int n);
  /// Copies bytes into the image's pixels, at most the pixel data's size;
  /// false without an image.
  bool CopyData(const uint8_t* bytes, size_t length);
  /// Holds the outside image, not owned. An owned image that differs is
  /// released; a bare header of this buffer is freed.
  void Attach(IplImage* image);
  /// Releases the current image and makes a new header without pixels with
  /// the channels of pixelFormat; null for a bad size. Not owned.
  IplImage* ResetHeader(int width, int height);
  /// Owned images only, when a positive dimension differs: bilinear resize
  /// into a new image of the same depth and channels.
  void Resize(int width, int height);
};

/// Releases and deletes every held record, frees the nodes, empties the list.
void ClearImageBuffers(vucList<vusImageBuffer>& list);
