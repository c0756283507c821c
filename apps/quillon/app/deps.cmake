# Downloads (the usage record): libcurl.
find_package(CURL REQUIRED)
target_link_libraries(${VU_TARGET} PRIVATE CURL::libcurl)
