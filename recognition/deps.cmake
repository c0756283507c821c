# OpenCV: pyramids, smoothing, warps and gradients (imgproc); model images (imgcodecs).
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
