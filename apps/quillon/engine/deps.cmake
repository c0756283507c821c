# quillon's engine: OpenCV's video module (Kalman filter), OpenGL and GLU
# (texture, error texts).
find_package(OpenCV REQUIRED COMPONENTS core imgproc video calib3d)
find_package(OpenGL REQUIRED)
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS} OpenGL::GL OpenGL::GLU)
