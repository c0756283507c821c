# OpenCV: optical flow and corners (video, imgproc) for the flow points; calib3d
# is the reference the tests and benchmarks compare the pose solvers against.
find_package(OpenCV REQUIRED COMPONENTS core imgproc video calib3d)
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
