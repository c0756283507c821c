# TinyXML (classic API) for the INI printer, a visitor of the configuration
# documents; TIXML_USE_STL as in core, so that the class layouts agree.
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
target_include_directories(${VU_TARGET} PRIVATE ${TINYXML_INCLUDE_DIR})
target_compile_definitions(${VU_TARGET} PUBLIC TIXML_USE_STL)
