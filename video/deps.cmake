# FFmpeg (5.1, send/receive decoding): movie files, the virtual camera, MJPEG
# cameras and the frame layout conversions. Public: the tests write their
# clips with the same libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VU_VIDEO_FFMPEG REQUIRED IMPORTED_TARGET
                  libavformat libavcodec libavutil libswscale)
target_link_libraries(${VU_TARGET} PUBLIC PkgConfig::VU_VIDEO_FFMPEG)
# OpenCV image files for the virtual camera's image folders.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
