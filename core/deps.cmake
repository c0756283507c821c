# The program's own version block (see vucFileVersionInfo).
target_compile_definitions(${VU_TARGET} PRIVATE
  VU_PROJECT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  VU_PROJECT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VU_PROJECT_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  VU_PRODUCT_NAME="Mirador Lounge")

# TinyXML 2.6 (classic TiXmlDocument API) for the configuration XML parser.
# Debian builds it with TIXML_USE_STL and its header defines it too; define it
# here as well so that every translation unit sees the same class layout.
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
target_include_directories(${VU_TARGET} PRIVATE ${TINYXML_INCLUDE_DIR})
target_compile_definitions(${VU_TARGET} PRIVATE TIXML_USE_STL)
target_link_libraries(${VU_TARGET} PRIVATE ${TINYXML_LIBRARY})

# OpenCV for image files.
find_package(OpenCV REQUIRED COMPONENTS core imgcodecs)
target_link_libraries(${VU_TARGET} PUBLIC ${OpenCV_LIBS})
target_include_directories(${VU_TARGET} SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
