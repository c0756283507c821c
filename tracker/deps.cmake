# OpenCV: debug windows of the profiler's timer graphs (highgui), grey
# conversion of rendered keyframes (imgproc).
find_package(OpenCV REQUIRED COMPONENTS core imgproc highgui)
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
