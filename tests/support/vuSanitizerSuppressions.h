#pragma once
// Sanitizer settings shared by the test programs and the fuzz targets.
//
// A suppression hides one report of a library's own, named by the library
// functions in its stack, never by the library's file: a fault of ours whose
// stack passes through the library must still be reported. Add one only with
// the report it answers, quoted beside the entry (the frames that name it),
// as narrow as that report allows: a function of the library rather than its
// module, and only in the programs that meet the report. A case in the
// SanitizerSuppressions tests (tests/platform, tests/video) then shows that a
// fault of ours through the same library is still reported.

// UBSan reports and goes on by default, so undefined behaviour in a test that
// otherwise passes would go unnoticed: the test programs, and the programs
// they start, end on the first report, with the stack that reached it.
#define VU_UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1"

// Coin keeps its global "realTime" field, made by SoDB::init, for the life of
// the process (it finds the field by an offset, which the leak checker does
// not follow), and with it the room the field's connection list grows to as
// time sensors connect to it. Time sensor nodes themselves are made outside
// these functions.
//
// Coin has no frame pointers: with the fast unwinder, allocation stacks stop
// at Coin's allocating function. The VRML fuzz target takes the slow unwinder
// and names the callers, and so does the video folder's test program; the
// test programs that load Mesa's GL driver cannot (the slow unwinder deadlocks
// against Mesa's JIT registering its unwind tables), so all test programs name
// the allocating functions: the field's and the connection list's, which a
// forgotten scene also calls, but whose root node and nodes are still reported.
#define VU_ASAN_WHOLE_STACKS "fast_unwind_on_malloc=0"
#define VU_LSAN_COIN_STARTUP_SUPPRESSIONS \
  "leak:SoDB::init\n"                     \
  "leak:SoVRMLTimeSensor::SoVRMLTimeSensor\n"
// Coin also keeps, after a read that fails in the instance of a PROTO, the
// PROTO with the fields its interface declares: the failed instance holds a
// reference nobody gives back (the scene releases the PROTOs of other failed
// reads itself). And when a field value of the instance is unreadable
// (tests/fuzz/corpus/vrml/proto_bad_field.wrl), the copies of the PROTO's
// fields the instance made are lost with it:
//   Direct leak of 40 byte(s): #0 operator new #1 SoSFColor::createInstance
//     #2 SoProtoInstance::copyFieldData #3 SoProtoInstance::SoProtoInstance
//     #4 SoProto::createProtoInstance ... #11 SoDB::readAllVRML
//     #12 vucVRMLScene::Parse
// A scene read whole and released loses nothing. Reported by the VRML fuzz
// target.
#define VU_LSAN_COIN_FAILED_PROTO_INSTANCE_SUPPRESSIONS \
  "leak:SoProto::readInterface\n"                       \
  "leak:SoProtoInstance::copyFieldData\n"
#define VU_LSAN_COIN_STARTUP_SUPPRESSIONS_FAST_UNWIND \
  "leak:SoSFTime::createInstance\n"                   \
  "leak:SoField::extendStorageIfNecessary\n"

// x264 copies the parameters it is opened with, and the two log file names
// they hold by default, into a buffer of its own; when it refuses them (a
// picture size it cannot encode, which the movie recorder leaves to the
// encoder to judge) it frees the copy but not that buffer. Nothing is returned
// that could be closed. With the slow unwinder (the test program of the video
// folder, which loads no GL driver, takes it: VU_TEST_NAMES_LIBRARY_CALLERS):
//   Direct leak of 136 byte(s) in 1 object(s): #0 malloc #1 (libx264.so.164+0x6cf9)
//     #2 (libx264.so.164+0x8fce4) #3 x264_encoder_open_164 #4 (libavcodec.so.59)
//     #5 avcodec_open2 #6 vucVideoFileRecorder::AddVideoStream
//   Indirect leak of 30 byte(s) in 2 object(s): #0 strdup #1 (libx264.so.164+0x6c7e)
// (with the fast unwinder the stacks end in libx264, whose inner functions
// have no names, so no entry could name one). The function is the narrowest
// name the report has, and the sanitizer takes every block allocated under a
// suppressed stack as a root: an x264 encoder opened and never freed is hidden
// with it, as x264's state points back at FFmpeg's codec context. The recorder
// frees its codec contexts in one place (its stream's destructor, which also
// runs on a failed open); what the encoder hands us (its packets) is still
// watched (SanitizerSuppressions in tests/video shows both).
#define VU_LSAN_X264_REFUSED_OPEN_SUPPRESSIONS "leak:x264_encoder_open\n"

// OGRE's image codec plug-in (Codec_STBI.so) hands decoded pixels it
// allocated with malloc to Ogre::Image, whose freeMemory, called from
// Ogre::Texture::loadImpl, frees them with operator delete[]:
//   AddressSanitizer: alloc-dealloc-mismatch (malloc vs operator delete [])
//     #1 Ogre::Image::freeMemory()  #2 Ogre::Image::~Image()
//     #3 Ogre::Texture::loadImpl()  #4 Ogre::Resource::load(bool)
// The sanitizer takes no suppression for this kind of report, so the check
// is off only where OGRE loads images: in the CTest entries of the suites
// that do (VU_OGRE_IMAGE_SUITES in tests/apps/lounge.cmake appends it to
// ASAN_OPTIONS) and in the programs the tests start, each of which shows its
// splash or scene through OGRE's image codec. Every other suite of
// vu_apps_tests, and every other program, keeps it. The program suites run
// once more with the check on in the programs too, going on after a report
// ("apps/<Suite>:alloc-dealloc-mismatch", tests/apps/lounge.cmake): their
// entry fails on any report whose freeing stack does not name
// Ogre::Image::freeMemory.
#define VU_ASAN_OGRE_IMAGE_OPTIONS "alloc_dealloc_mismatch=0"

// The leak check scans each thread's blocks of a dlopen'ed library's TLS by
// the bounds the runtime guessed when the thread first reached the block
// through __tls_get_addr. The runtimes of gcc 12 and clang-14 take a block
// that starts 16 bytes into a page for glibc 2.19's layout and read its start
// and size from the 16 bytes before it; glibc 2.36 mallocs these blocks, and
// those 16 bytes are the allocator's chunk header. The check then scans a
// made-up range and ends the program at exit, after every test passed:
//   Tracer caught signal 11: addr=... pc=... sp=...
//   ==...==LeakSanitizer has encountered a fatal error.
// (seen in the tracker's CorrelationWindows entry; reproduced by
// tests/platform/DynamicTls, whose second CTest entry expects the crash
// without this option). The programs that open
// windows, and the programs the tests start, load Mesa's software GL driver
// and libLLVM with it, whose 24 bytes of TLS the main thread reaches as soon
// as a GL context compiles its shaders. Any other block the guess gives size
// 0, so without the interception nothing is lost: the blocks are heap chunks
// held by glibc's TLS vector, which the thread's static TLS holds, and the
// check still follows both (what only a library's TLS holds is not reported;
// a leak beside it is).
#define VU_ASAN_DYNAMIC_TLS_OPTIONS "intercept_tls_get_addr=0"

// libX11, under SDL's video and OGRE's GL windows, keeps memory the process
// never gets back. The test programs unwind allocations with frame pointers,
// which the library lacks: its stacks end in the library, so no caller can
// be named, and a leak of ours through the same call would look the same.
// Only the programs that open windows (VU_TEST_OPENS_WINDOWS) take the entry;
// the others still report a leak of ours through Xlib.
// XQueryTree returns a children list its caller must XFree; a library caller
// (SDL2's X11 video and OGRE's GL render system are the callers among the
// libraries loaded) forgets it:
//   Direct leak of 16 byte(s) in 2 object(s): #0 reallocarray #1 XQueryTree
// The project's own window walk (tests/support/vuXWindowFinder.h) goes
// through xcb, never XQueryTree, so the entry cannot hide a leak of ours.
// (libdbus, which SDL's video start-up opens, needs no entry: the test
// programs give it no session bus to start; see vuTestEnvironment.cpp.)
#define VU_LSAN_WINDOW_SYSTEM_SUPPRESSIONS "leak:XQueryTree\n"

// OGRE's archive manager makes the archive of a resource location, then opens
// it; when opening throws (a missing or unreadable zip), the archive it made
// is never freed (tests that check a missing archive's failure meet it):
//   Direct leak of 120 byte(s): #0 operator new
//     #1 Ogre::ZipArchiveFactory::createInstance
// OGRE's own zip factory is never called by our code (which hands locations
// to the resource group manager), and its stacks end in OGRE, as libX11's do.
#define VU_LSAN_OGRE_FAILED_ARCHIVE_SUPPRESSIONS "leak:Ogre::ZipArchiveFactory::createInstance\n"

// Libraries built without the thread sanitizer, whose frames it cannot name.
// Worker pools that hand work to the caller through atomics the sanitizer
// cannot see run on the calling thread instead (Mesa's llvmpipe, FFmpeg's
// frame threads, OpenCV's loops in the programs with the video library; see
// support/main/vuTestEnvironment.cpp) and need no entry.
// called_from_lib: the memory and lock operations a library makes through
// the sanitizer's interceptors (free, memcmp, memcpy, mutexes) are not
// watched, so races between its own threads on its own memory are not
// reported; our code's own accesses stay watched, wherever the memory is.
// What goes unseen is the library's own access to memory of ours: a copy
// OpenAL-soft makes of samples handed to it races unseen with a thread of ours
// still writing them. TBB and OpenAL-soft ship stripped of their internal
// symbols: the frames of these reports have no function names, so no entry
// can name a function, and a race: entry on the module would also hide a race
// of ours whose stack passes through the library (a loop body run by a TBB
// worker), which these entries do not.
// - TBB, under OpenCV's parallel loops (the geometry tests, the programs the
//   tests start, the splash media tool run by the build): its workers free task memory another worker compared, both
//   called from libtbb:
//     Write of size 8 by thread T10: #0 operator delete[] #1 (libtbb.so.12)
//     Previous read by thread T6: #0 memcmp #1 (libtbb.so.12)
// - OpenAL-soft (stripped, so its functions cannot be named): its mixer
//   thread copies from and frees the device's and effect slots' buffers that
//   the library allocated on the caller's thread under its own locks
//   (memcpy and free against aligned_alloc, all called from libopenal):
//     Write of size 8 by thread T1: #0 memcpy #1 (libopenal.so.1+0x2f9f5)
//     Previous write of size 8 by main thread: #0 aligned_alloc
//       #1 (libopenal.so.1+0x2f686) #2 <the caller of alcCreateContext>
//     Thread T1 created by main thread at: #0 pthread_create
//       #1 (libopenal.so.1+0x5876f) #2 <the caller of alcCreateContext>
//   It cannot be narrowed to the mixer's threads: a race: entry is matched
//   against every frame of a report (both accesses, the block's allocation,
//   the threads' creation), and the sanitizer keeps no frame of the library
//   above its call into an interceptor, so the only named frames are our
//   callers'. The one that opens the renderer's device
//   (vucALSoundRenderer::Init) also starts the renderer's own thread, whose
//   races such an entry would hide. The entry also hides the library's copy
//   in alBufferData of the samples we hand it (SanitizerSuppressions in
//   tests/platform shows both): the sound code hands over only blocks that
//   the calling thread filled and no other thread writes (local blocks of
//   scene/Sound, the movie's audio block in scene/OgreVideo), and alBufferData
//   copies them before it returns.
// deadlock: GDAL, registered by OpenCV's image codecs, takes its own two
// mutexes in both orders on one thread when an image is written (cv::imwrite
// of a PNG or JPEG; the splash media tool takes the entry too); one of the two
// stacks names CPLAcquireMutex:
//   lock-order-inversion: M1 => M2 => M1
//     #0 pthread_mutex_lock #1 CPLAcquireMutex (libgdal.so.32) #2 <caller>
//     #0 pthread_mutex_lock #1 CPLCreateOrAcquireMutexEx (libgdal.so.32)
// race: glibc keeps the stacks of ended threads in a cache, under a lock of
// its own the sanitizer cannot see, and a thread that ends later (a detached
// one, never ordered with the join) frees a cached stack's dynamic TLS block,
// which the ended thread allocated (marbrel, its waiting-render thread ended
// and joined, on a start that fails):
//   Write of size 8 by thread T7: #0 free #1 free (ld-linux-x86-64.so.2)
//     #2 __GI__dl_deallocate_tls
//   Previous write of size 8 by thread T3: [failed to restore the stack]
//   Thread T3 'Ogre Waiting Re' (finished) created by main thread at: ...
//     vucOgreWaitingRender::Start
// Only glibc's release of an ended thread's TLS names it; a thread's TLS is
// its own, so no race of ours on shared memory goes through it.
#define VU_TSAN_SUPPRESSIONS         \
  "called_from_lib:libtbb.so\n"      \
  "called_from_lib:libopenal.so.1\n" \
  "deadlock:CPLAcquireMutex\n"       \
  "race:_dl_deallocate_tls\n"
