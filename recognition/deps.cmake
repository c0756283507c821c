# OpenCV: pyramids, smoothing, warps and gradients (imgproc); model images (imgcodecs);
# rotation vectors and their derivatives (calib3d); the face cascades (objdetect).
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs calib3d objdetect)
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
# The frame pipeline's loops (keypoint scoring, orientation maps, tree descent,
# correlation) gain from the compiler's full optimisation in optimised builds.
# GCC 12 then warns of an overflow in vector growth that cannot happen.
target_compile_options(${VU_TARGET} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>
                       $<$<AND:$<CONFIG:Release,RelWithDebInfo>,$<CXX_COMPILER_ID:GNU>>:-Wno-stringop-overflow>)
