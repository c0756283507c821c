# OpenCV: optical flow and corners (video, imgproc) for the flow points; image
# files (imgcodecs) for the image utilities; calib3d
# is the reference the tests and benchmarks compare the pose solvers against.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs video calib3d)
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
# OpenGL textures and the VRML view draw with the fixed-function API (GL, GLU);
# VRML97 files are read with Coin (its CMake package; pkg-config where a
# distribution ships a Coin.pc instead).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VU_GEOMETRY_GL REQUIRED IMPORTED_TARGET gl glu)
target_link_libraries(${VU_TARGET} PUBLIC PkgConfig::VU_GEOMETRY_GL)
find_package(Coin CONFIG QUIET)
if(TARGET Coin::Coin)
  target_link_libraries(${VU_TARGET} PUBLIC Coin::Coin)
else()
  pkg_check_modules(VU_COIN REQUIRED IMPORTED_TARGET Coin)
  target_link_libraries(${VU_TARGET} PUBLIC PkgConfig::VU_COIN)
endif()
