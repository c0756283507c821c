# OpenCV: pyramids, smoothing, warps and gradients (imgproc); model images (imgcodecs);
# rotation vectors and their derivatives (calib3d); the face cascades (objdetect).
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs calib3d objdetect)
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
