#pragma once
/* The plain C interface through which the outside face library is bound
 * ("Shore110.so"). The library exports every function below under its C name;
 * the engine refuses a library that lacks any of them or whose
 * Shore_InterfaceVersion differs from VU_FACE_LIBRARY_INTERFACE_VERSION.
 *
 * Objects are opaque and owned by the library: an engine lives from
 * Shore_CreateEngine to Shore_DeleteEngine; the content of Shore_EngineProcess,
 * and every object, region, part, marker and text reached from it, stays
 * valid until the engine's next Shore_EngineProcess or its deletion.
 * Coordinates are pixels of the image given to Shore_EngineProcess. All calls
 * for one engine come from one thread. */

#include <stdint.h>

#define VU_FACE_LIBRARY_INTERFACE_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShoreEngine ShoreEngine;
typedef struct ShoreContent ShoreContent;
typedef struct ShoreObject ShoreObject;
typedef struct ShoreRegion ShoreRegion;
typedef struct ShorePart ShorePart;
typedef struct ShoreMarker ShoreMarker;

int32_t Shore_InterfaceVersion(void);

/* Registers a model block under its name; non-zero on success. */
int32_t Shore_RegisterModel(const char* name, const char* data);
/* An engine from a setup script and a call text; null on failure. */
ShoreEngine* Shore_CreateEngine(const char* setupScript, const char* callText);
/* Deletes the engine; returns null. */
ShoreEngine* Shore_DeleteEngine(ShoreEngine* engine);

/* Runs detection on an image: planes, bytes from pixel to pixel, from row to
 * row and from plane to plane, and the colour space ("GRAYSCALE"). Null when
 * the engine produced nothing. */
const ShoreContent* Shore_EngineProcess(ShoreEngine* engine, const unsigned char* image,
                                        uint32_t width, uint32_t height, uint32_t planes,
                                        int32_t pixelFeed, int32_t lineFeed, int32_t planeFeed,
                                        const char* colorSpace);

uint32_t Shore_ContentObjectCount(const ShoreContent* content);
/* Null outside 0 .. count - 1. */
const ShoreObject* Shore_ContentObject(const ShoreContent* content, uint32_t index);

/* A face seen from the front is "Face.Front". */
const char* Shore_ObjectType(const ShoreObject* object);
const ShoreRegion* Shore_ObjectRegion(const ShoreObject* object);
uint32_t Shore_ObjectPartCount(const ShoreObject* object);
/* "LeftEye", "RightEye", "Nose", "Mouth". */
const char* Shore_ObjectPartKey(const ShoreObject* object, uint32_t index);
const ShorePart* Shore_ObjectPart(const ShoreObject* object, uint32_t index);

float Shore_RegionLeft(const ShoreRegion* region);
float Shore_RegionTop(const ShoreRegion* region);
float Shore_RegionRight(const ShoreRegion* region);
float Shore_RegionBottom(const ShoreRegion* region);

/* "LeftEye.Front", "RightEye.Front", "Nose.Front", "Mouth.Front". */
const char* Shore_PartType(const ShorePart* part);
uint32_t Shore_PartMarkerCount(const ShorePart* part);
/* "LeftMouthCorner", "RightMouthCorner". */
const char* Shore_PartMarkerKey(const ShorePart* part, uint32_t index);
const ShoreMarker* Shore_PartMarker(const ShorePart* part, uint32_t index);

float Shore_MarkerX(const ShoreMarker* marker);
float Shore_MarkerY(const ShoreMarker* marker);

#ifdef __cplusplus
}
#endif
