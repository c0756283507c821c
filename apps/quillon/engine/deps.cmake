# TinyXML (classic API) for the INI printer, a visitor of the configuration
# documents; TIXML_USE_STL as in core, so that the class layouts agree.
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
target_include_directories(${VU_TARGET} PRIVATE ${TINYXML_INCLUDE_DIR})
target_compile_definitions(${VU_TARGET} PUBLIC TIXML_USE_STL)
# OpenCV's video module (Kalman filter), OpenGL and GLU (texture, error texts).
find_package(OpenCV REQUIRED COMPONENTS core imgproc video calib3d)
find_package(OpenGL REQUIRED)
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS} OpenGL::GL OpenGL::GLU)
